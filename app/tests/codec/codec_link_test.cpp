// The codec's plain values: the link state over times, the channel
// frequencies of a roster (stable, collisions walked upwards and around,
// always within 140.00-169.99), the lamps' fade, the tools that light the
// memory lamp, the agent's label, and the pseudo-random unit and flicker
// the effects draw from.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "codec/codec_effects.hpp"
#include "codec/codec_link.hpp"

namespace vessarin::codec {
namespace {

// Live needs two things at once: output has arrived, and the run is at least one second old. A run
// started at 10 with output at 10.2 is still Dialing at 10.5 and Live at exactly 11.0. Standby
// also needs two: being parked and a job that is still running.
TEST(CodecLink, StatesOverTimeAndJobs) {
  struct Case {
    const char* what;
    CodecLinkInputs in;
    CodecLink want;
  };
  // Builds the inputs of a run in progress; the parked and job flags keep their defaults.
  const auto run = [](double started, std::optional<double> output, double now) {
    CodecLinkInputs in;
    in.running = true;
    in.run_started_at = started;
    in.first_output_at = output;
    in.now = now;
    return in;
  };
  // Builds the inputs without a run, so that the two flags alone decide between Offline and
  // Standby.
  const auto idle = [](bool parked, bool job) {
    CodecLinkInputs in;
    in.parked_on_background = parked;
    in.chat_job_running = job;
    in.now = 50;
    return in;
  };
  const Case cases[] = {
      {"a fresh run", run(10, std::nullopt, 10), CodecLink::Dialing},
      {"output within the first second", run(10, 10.2, 10.5), CodecLink::Dialing},
      {"one second with output", run(10, 10.2, 11.0), CodecLink::Live},
      {"long after, no output yet", run(10, std::nullopt, 40), CodecLink::Dialing},
      {"a clock that ran backwards", run(10, 10.2, 3), CodecLink::Dialing},
      {"no run", idle(false, false), CodecLink::Offline},
      {"parked, the job ended", idle(true, false), CodecLink::Offline},
      {"a job runs, not parked", idle(false, true), CodecLink::Offline},
      {"parked on a running job", idle(true, true), CodecLink::Standby},
  };
  for (const Case& c : cases) EXPECT_EQ(derive_codec_link(c.in), c.want) << c.what;
}

TEST(CodecLink, LabelsColoursAndBrightness) {
  // The labels are C strings, so the characters are compared and not the pointers.
  EXPECT_STREQ(codec_link_label(CodecLink::Offline), "OFFLINE");
  EXPECT_STREQ(codec_link_label(CodecLink::Dialing), "DIALING");
  EXPECT_STREQ(codec_link_label(CodecLink::Live), "LIVE");
  EXPECT_STREQ(codec_link_label(CodecLink::Standby), "STDBY");
  EXPECT_EQ(codec_link_color(CodecLink::Offline), ui::Color32::rgba(0, 140, 36, 140));
  EXPECT_EQ(codec_link_color(CodecLink::Live), CodecPalette{}.phosphor);
  EXPECT_EQ(codec_link_color(CodecLink::Standby), CodecPalette{}.amber);
  EXPECT_FLOAT_EQ(codec_link_brightness(CodecLink::Offline), 0.22f);
  EXPECT_FLOAT_EQ(codec_link_brightness(CodecLink::Dialing), 0.55f);
  EXPECT_FLOAT_EQ(codec_link_brightness(CodecLink::Live), 0.95f);
  EXPECT_FLOAT_EQ(codec_link_brightness(CodecLink::Standby), 0.55f);
}

TEST(CodecFrequency, FixtureRosterIsStableAndWalksCollisions) {
  // agt_0, agt_2583 and agt_2819 all hash to 1280; w3312 and z3519 to 2999.
  const std::vector<std::string> roster{"grace", "agt_2819", "z3519", "ada", "agt_0", "w3312", "agt_2583"};
  const std::pair<std::string, std::string> want[] = {
      {"ada", "141.63"},      {"agt_0", "152.80"}, {"agt_2583", "152.81"}, {"agt_2819", "152.82"},
      {"grace", "156.27"},    {"w3312", "169.99"}, {"z3519", "140.00"},  // wrapped past 2999
  };
  for (const auto& [id, freq] : want) {
    EXPECT_EQ(channel_frequency(roster, id), freq) << id;
    // The order the roster is listed in changes nothing.
    std::vector<std::string> reversed(roster.rbegin(), roster.rend());
    EXPECT_EQ(channel_frequency(reversed, id), freq) << id;
  }
  // The foreground agent's own id joins the walk even when the roster lacks it.
  EXPECT_EQ(channel_frequency(std::vector<std::string>{"agt_0"}, std::string("agt_2819")), "152.81");
  // An empty id sits on 1261; no agent, no frequency.
  EXPECT_EQ(channel_frequency(std::vector<std::string>{}, std::string()), "152.61");
  EXPECT_EQ(channel_frequency(roster, std::nullopt), std::nullopt);
  // The hash of no bytes is FNV-1a's starting value. Its remainder by 3000 is 1261, which is the
  // empty id's "152.61" above.
  EXPECT_EQ(fnv1a_32(""), 2166136261u);
  EXPECT_EQ(channel_frequency_text(0), "140.00");
  EXPECT_EQ(channel_frequency_text(2999), "169.99");
}

// Uniqueness holds as long as the roster has no more ids than there are channels; past that the
// walk must still end and return a number in range.
TEST(CodecFrequency, HundredAgentsAndAHugeIdStayInRange) {
  std::vector<std::string> roster;
  for (int i = 0; i < 100; ++i) roster.push_back("agent-" + std::to_string(i));
  roster.push_back(std::string(10 * 1024, 'x'));
  std::set<std::string> seen;
  for (const std::string& id : roster) {
    const std::optional<std::string> f = channel_frequency(roster, id);
    ASSERT_TRUE(f);
    // Three digits, a point and two digits, as in "152.80"; the display counts on this width.
    ASSERT_EQ(f->size(), 6u) << *f;
    const double v = std::stod(*f);
    EXPECT_GE(v, 140.0);
    EXPECT_LE(v, 169.99);
    // insert() reports false when the frequency was already in the set, which is how a shared
    // channel shows up.
    EXPECT_TRUE(seen.insert(*f).second) << "two agents share " << *f;
  }
  // 3000 agents take every channel once; one more id still gets a number.
  std::vector<std::string> full;
  for (int i = 0; i < 3000; ++i) full.push_back("a" + std::to_string(i));
  std::set<std::uint16_t> numbers;
  for (const std::string& id : full) numbers.insert(channel_number(full, id));
  // A full set means that every number from 0 to 2999 was used, so the walk leaves no gap even
  // when nearly all channels are taken.
  EXPECT_EQ(numbers.size(), 3000u);
  // No channel is free for this id, so it has to share one. A walk that looked for a free channel
  // without a limit would never return.
  EXPECT_LT(channel_number(full, "one-more"), 3000u);
}

// The level falls in a straight line from 1 to 0 over 0.6 seconds: at 5.3 half of the time has
// gone, giving 0.5. A lamp that was never lit, a time before the lighting and a NaN clock all give
// 0.
TEST(CodecLamp, FadesOverSixTenthsOfASecond) {
  EXPECT_FLOAT_EQ(lamp_level(5.0, 5.0), 1.0f);
  EXPECT_NEAR(lamp_level(5.3, 5.0), 0.5f, 1e-6);
  EXPECT_NEAR(lamp_level(5.6, 5.0), 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(lamp_level(9.0, 5.0), 0.0f);
  EXPECT_FLOAT_EQ(lamp_level(9.0, std::nullopt), 0.0f);
  EXPECT_FLOAT_EQ(lamp_level(4.0, 5.0), 0.0f);  // the clock ran backwards
  EXPECT_FLOAT_EQ(lamp_level(std::numeric_limits<double>::quiet_NaN(), 5.0), 0.0f);
}

// Names must match exactly, including case, so "memorylist" stays dark. A related name is not
// enough either: "BrainSearch" and "SkillRead" do not light the lamp.
TEST(CodecLamp, MemoryToolsLightTheMemoryLamp) {
  for (const char* name : {"MemoryList", "SkillsList", "MemoryRecall", "ProjectEvents", "WikiAppendLog",
                           "MemoryRemember", "VessarinPrepare"}) {
    EXPECT_TRUE(lights_memory_lamp(name)) << name;
  }
  for (const char* name : {"Read", "Bash", "Edit", "BrainSearch", "SkillRead", "memorylist", ""}) {
    EXPECT_FALSE(lights_memory_lamp(name)) << name;
  }
}

// Labels of up to 14 characters stay whole. Longer ones are cut to 5 + 1 + 8, which is 14 again,
// so the label's width is bounded.
TEST(CodecAgentLabel, UpperCaseShortenedInTheMiddle) {
  EXPECT_EQ(codec_agent_label(std::nullopt), "\u2014");
  EXPECT_EQ(codec_agent_label(std::string("Ada")), "ADA");
  // 20 characters: the first 5, an ellipsis, the last 8.
  EXPECT_EQ(codec_agent_label(std::string("Grace Brewster Hoppe")), "GRACE\u2026ER HOPPE");
  EXPECT_EQ(codec_agent_label(std::string("Fourteen chars")), "FOURTEEN CHARS");
  // Upper-casing can lengthen a name, here from six letters to seven.
  EXPECT_EQ(codec_agent_label(std::string("Straße")), "STRASSE");
  // An agent with an empty name gives an empty label; the dash is kept for having no agent.
  EXPECT_EQ(codec_agent_label(std::string("")), "");
  // A byte that is not valid UTF-8 becomes the replacement character, so the label can still be
  // drawn.
  EXPECT_EQ(codec_agent_label(std::string("bad\xff")), "BAD\uFFFD");
}

// The same integer must give the same fraction in every run, since the effects get their apparent
// randomness from it. The inputs include both ends of the 32-bit range.
TEST(CodecEffects, UnitGoldenValues) {
  const std::pair<std::uint32_t, double> golden[] = {
      {0u, 0.7311994273185388},          {1u, 0.7457616773701714},         {2u, 0.4953084287231224},
      {1374497439u, 0.8818517852933279}, {0xBEEFu, 0.2124789483832686},    {4294967295u, 0.16517652065613989},
      {12345u, 0.3698281270163135},
  };
  for (const auto& [x, u] : golden) EXPECT_NEAR(codec_unit(x), u, 1e-6) << x;
}

TEST(CodecEffects, FixedValuesInStaticModeAndForBrokenClocks) {
  const CodecPalette p;
  const CodecLevels levels{1, 0.92f, 0.5f};
  // The last argument says whether the codec is animated; false is static mode, where the time of
  // 3.3 has no influence on the level.
  EXPECT_FLOAT_EQ(agent_portrait_level(CodecLink::Dialing, 3.3, levels, false), 0.25f);
  EXPECT_FLOAT_EQ(agent_portrait_level(CodecLink::Standby, 3.3, levels, false), 0.5f);
  EXPECT_FLOAT_EQ(agent_portrait_level(CodecLink::Live, 3.3, levels, false), 0.92f);
  EXPECT_FLOAT_EQ(glitch_intensity(CodecLink::Live, false, 3.3, 0.4f, false), 0.7f);
  EXPECT_FLOAT_EQ(glitch_intensity(CodecLink::Live, true, 3.3, 0.4f, false), 0.0f);
  EXPECT_EQ(static_speck_count(CodecLink::Live, 600 * 207, false), 0u);
  // The count grows with the area, at 13 for the full 600x207 frame, but is held between 4 and 40
  // while there is a link. An area of 10 still gets 4, a huge one stops at 40, and Offline has
  // none at any size.
  EXPECT_EQ(static_speck_count(CodecLink::Live, 600 * 207, true), 13u);
  EXPECT_EQ(static_speck_count(CodecLink::Dialing, 10, true), 4u);
  EXPECT_EQ(static_speck_count(CodecLink::Live, 1e9f, true), 40u);
  EXPECT_EQ(static_speck_count(CodecLink::Offline, 1e9f, true), 0u);
  // Static mode shows the same display at any time.
  EXPECT_EQ(frequency_display(CodecLink::Dialing, std::nullopt, 1.0, false, p).text,
            frequency_display(CodecLink::Dialing, std::nullopt, 7.7, false, p).text);
  EXPECT_EQ(signal_bar_colors(CodecLink::Dialing, 1.0, false, p), signal_bar_colors(CodecLink::Dialing, 9.0, false, p));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN clock counts as time zero.
  EXPECT_FLOAT_EQ(codec_burst(nan), codec_burst(0));
  // The slot is an unsigned number, and converting NaN or a negative value to one is undefined in
  // C++, so both must be turned into 0 first.
  EXPECT_EQ(codec_slot(nan, 12), 0u);
  EXPECT_EQ(codec_slot(-5, 12), 0u);
  EXPECT_FALSE(std::isnan(agent_portrait_level(CodecLink::Live, nan, levels, true)));
}

TEST(CodecEffects, DisplayByLink) {
  const CodecPalette p;
  // Offline hides the frequency even when one is known.
  EXPECT_EQ(frequency_display(CodecLink::Offline, std::string("150.00"), 1, true, p).text, "---.--");
  EXPECT_EQ(frequency_display(CodecLink::Live, std::string("150.00"), 1, true, p).text, "150.00");
  // A live codec without a known frequency shows a fixed stand-by number instead of an empty
  // display.
  EXPECT_EQ(frequency_display(CodecLink::Live, std::nullopt, 1, true, p).text, "144.75");
  // The leading space pads the word to six characters, the width of "150.00".
  EXPECT_EQ(frequency_display(CodecLink::Standby, std::nullopt, 1, true, p).text, " STDBY");
  // Dialing: five digits, changing about 15 times a second.
  std::set<std::string> seen;
  for (int i = 0; i < 15; ++i) {
    // The extra 0.01 puts each sample inside its fifteenth of a second, not on the edge, where
    // rounding could place two samples in one slot.
    const std::string t = frequency_display(CodecLink::Dialing, std::nullopt, 2.0 + i / 15.0 + 0.01, true, p).text;
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[3], '.');
    seen.insert(t);
  }
  EXPECT_GT(seen.size(), 10u);
  // At 15 changes a second, 2.01 and 2.05 fall at 30.15 and 30.75, both in slot 30, so the digits
  // must agree.
  EXPECT_EQ(frequency_display(CodecLink::Dialing, std::nullopt, 2.01, true, p).text,
            frequency_display(CodecLink::Dialing, std::nullopt, 2.05, true, p).text);
  // Live: the first three bars always lit.
  const auto bars = signal_bar_colors(CodecLink::Live, 4.2, true, p);
  EXPECT_EQ(bars[0], p.phosphor);
  EXPECT_EQ(bars[2], p.phosphor);
  // All bars are dark when Offline, although the animation is on.
  for (const ui::Color32 c : signal_bar_colors(CodecLink::Offline, 4.2, true, p)) EXPECT_EQ(c, p.phosphor_dark);
}

}  // namespace
}  // namespace vessarin::codec
