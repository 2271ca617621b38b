// A workspace with a campaign engine over the real quest, campaign and
// artifact files, on a fixed clock, for the campaign engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/mission_engine_fixture.hpp"

namespace vessarin::brain::missions::campaign_test {

using campaign::Campaign;
using campaign::CampaignState;
using rpg::QuestStatus;

class CampaignFixture : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    shared_ = std::make_shared<MissionEngine>(services());
    campaigns_ = std::make_unique<CampaignEngine>(shared_);
  }

  CampaignEngine& campaigns() { return *campaigns_; }
  MissionEngine& missions() { return *shared_; }

  void store_campaign(Campaign c) {
    std::vector<Campaign> all = campaign::load_campaigns(ws_, clock_);
    all.push_back(std::move(c));
    ASSERT_TRUE(campaign::save_campaigns(ws_, all, clock_, quiet_));
  }
  Campaign campaign_record(std::string_view id) { return campaign::find_campaign(ws_, id, clock_).value(); }

  // A mission of campaign `campaign_id` with a status and its dependencies.
  Quest mission(std::string id, std::string name, QuestStatus status, std::vector<std::string> depends_on = {},
                std::string campaign_id = "qst_c") {
    Quest q;
    q.id = std::move(id);
    q.name = std::move(name);
    q.status = status;
    q.depends_on = std::move(depends_on);
    q.campaign_id = std::move(campaign_id);
    q.created_at = timefmt::rfc3339_ms(clock_.now_ms());
    save(q);
    return q;
  }

  NoticeSink quiet_{[](const std::string&) {}};
  std::shared_ptr<MissionEngine> shared_;
  std::unique_ptr<CampaignEngine> campaigns_;
};

}  // namespace vessarin::brain::missions::campaign_test
