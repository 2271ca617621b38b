// What the brain tools keep engine-wide, and what their recorders are handed
// by the engine. Include this only where the brain tools are used (the
// engine's own files, the brain tools' wiring, tests), not from widely
// included headers.
#pragma once

#include <memory>

#include "agent/run_start/prompt_usage.hpp"
#include "agent/run_start/run_start.hpp"
#include "agent/vessarin/activity_feed.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "agent/vessarin/recall_signals.hpp"
#include "engine/engine.hpp"
#include "prompt/system_prompt.hpp"

namespace vessarin::engine {

struct BrainToolState {
  // Recent memory writes, recalls and prompt placements per workspace.
  agent::vessarin::BrainActivityFeed feed;
  // The system prompt's mission-board tidy throttle and its prompt-usage
  // listener slot. Engine-wide like every other service: two engines in one
  // process keep their own.
  prompt::BoardTidyThrottle board_tidy;
  prompt::PromptUsageSlot prompt_usage;
  // The brain tools' services as the engine bound them (set once while the
  // engine is made): what the built-in MCP server dispatches with.
  agent::vessarin::BrainToolServices tool_services;
  // The prompt-usage recorder registered in the slot at the engine's start
  // (its thread starts with the first record).
  std::shared_ptr<agent::run_start::PromptUsageWorker> prompt_usage_worker;
};

// The engine's brain activity feed.
agent::vessarin::BrainActivityFeed& activity_feed(Engine& engine);

// What the recall and use recorders are handed: the engine's maintenance
// services, global brain folder, mission board and activity feed. Valid
// while the engine lives.
agent::vessarin::RecallSignalServices recall_signals(Engine& engine);

// What the system prompt reads through: the engine's briefing, roster,
// mission board (absent until the mission board is built: no board sections
// and no tidy), maintenance (its run performance report, absent until the
// performance log is built), recorders, throttle and usage slot.
prompt::SystemPromptServices system_prompt_services(Engine& engine);

// The slot a prompt-usage listener registers its sender in.
prompt::PromptUsageSlot& prompt_usage_slot(Engine& engine);

// Starts the engine's prompt-usage recorder and registers it in the slot
// (engine/wire_run_start.cpp).
void wire_prompt_usage_recorder(Engine& engine);

// What the run start task works through: the system prompt's services, the
// mission board, the Grok and ChatGPT sign-ins, the run seams and the recall
// index warm-up of this engine (engine/wire_run_start.cpp).
agent::run_start::RunStartServices run_start_services(Engine& engine);

}  // namespace vessarin::engine
