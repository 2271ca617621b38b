#include "agent/loop/closeout_texts.hpp"

namespace vessarin::agent::loop {

std::string closeout_prompt() {
  return "Before we wrap up, write the closeout a busy human would actually want to read. Lead with one plain "
         "sentence stating what is now true for the operator (the result they can feel or see) — not process, not "
         "file paths, not \"I updated X\". Then at most a few short lines for product impact, how you proved it, and "
         "any next step. Prefer a tight paragraph over labeled sections; no **Outcome** / **Changed** / "
         "**Verification** / **Next** scaffolding, no tool logs, no repeating yourself. Tiny tasks get one or two "
         "sentences. Write prose only; do not call any tools.";
}

std::string reflection_prompt() {
  return "Before we wrap up, reflect on this run. If it produced a durable, non-obvious lesson, a gotcha, a decision "
         "and the reason behind it (\"why we did X\"), or a project fact worth remembering next time, record it now "
         "with MemoryRemember — high-signal only, at most one or two, and skip entirely if there is nothing worth "
         "keeping (do NOT record routine, obvious, or one-off details). When the lesson is a fix for a problem, lead "
         "with the SYMPTOM as someone would later describe it (what they'd actually search for) — not only the fix: "
         "e.g. \"icons show as little empty squares (tofu) → use the icon font's icons instead of geometric Unicode "
         "glyphs\", not just \"use the icon font's icons\". That way a future search by symptom recalls the fix. If "
         "you already gave the operator a substantive completion update earlier in this run, record any lesson but "
         "do not repeat that result or write a second closeout. Otherwise, write the closeout a busy human would "
         "actually want to read: lead with one plain sentence of what is now true (the result they can feel or "
         "see), then at most a few short lines for impact, proof, and any next step. Prefer a tight paragraph over "
         "labeled sections; no **Outcome** / **Changed** / **Verification** / **Next** scaffolding, no tool logs, no "
         "repeating yourself. Tiny tasks get one or two sentences.";
}

}  // namespace vessarin::agent::loop
