# The engine's areas, bottom to top, and what each may include.
#
# Each area is the source files directly in its folder under core/src and
# becomes the static library vessarin_<area>. A file may include its own area
# and every area its area reaches through DEPENDS (directly or further down).
# DEPENDS may only name areas above it in this file, so the order here is the
# layering. The words used are defined in cmake/Layering.cmake; the check is
# cmake/CheckLayering.cmake (CTest test core_layering, and the build runs it
# before the areas compile).
#
# A new folder under core/src needs an entry here, or its files are built
# nowhere and the check names them. A folder names one area, or one band of
# areas: where a band's folder holds several areas (agent, brain, editor, git,
# tools), its base area's files sit in a folder of their own beside the others
# (agent/model, brain/base, ...). The platform's X11 backend alone sits in
# its area's folder (platform/x11): it is the platform's other half, not a
# band of its own.

vessarin_area(util          FOLDER util)
vessarin_area(platform      FOLDER platform        DEPENDS util)
vessarin_area(platform_x11  FOLDER platform/x11    DEPENDS platform util)
# The reader of ZIP archives from outside: checked entry names, links and
# Unix modes told apart, bytes counted as they inflate. Extension share packs
# and update packages both read through it.
vessarin_area(archive       FOLDER archive         DEPENDS util)
# Profiling scopes and the span recorder: every area may time itself.
vessarin_area(perf          FOLDER perf            DEPENDS util)
vessarin_area(code          FOLDER code            DEPENDS util)
# The editor's syntax-tree highlighting: highlight names and colours, the
# query engine over one grammar, incremental re-parses.
vessarin_area(editor_highlight FOLDER editor/highlight DEPENDS code util)
# The project scan: a bounded, read-only survey of a workspace (languages,
# folders, manifests, documents, setup files, suggested commands) for the
# project guide and the setup runbook.
vessarin_area(project_scan  FOLDER project_scan    DEPENDS platform util)
vessarin_area(git           FOLDER git/base        DEPENDS platform util)
vessarin_area(brain         FOLDER brain/base      DEPENDS platform util)
# The memory store, its records and portable paths, on the brain's folder,
# lock and confined reads.
vessarin_area(memory        FOLDER memory          DEPENDS brain platform util)
vessarin_area(app_start     FOLDER app_start       DEPENDS platform util)
# Self-update of an installed copy: the signed feed (Ed25519 over its exact
# bytes, each package's size and SHA-256 pinned), downloads into the packages
# folder, the pending package, the hand-over to vessarin-update and the
# updater's unpack-and-swap of the installed tree.
vessarin_area(update        FOLDER update          DEPENDS archive platform util)
# Theme files (TOML), the built-in themes and the theme list of the themes
# folder; no UI types: the window maps a theme onto its look.
vessarin_area(themes        FOLDER themes          DEPENDS util)
# The extension manifest format: extension.json's records (views, blocks,
# commands, tools, the status-bar item, actions) and their strict reader;
# pure data, no files.
vessarin_area(extensions    FOLDER extensions      DEPENDS archive platform util)
# Recall over a brain: the artifact store (records, bodies, passages), the
# corpus hashes with their stamps and the embedding cache files of the index
# folder, on the memory store and the brain's folder, lock and confined reads.
vessarin_area(recall        FOLDER recall          DEPENDS memory brain platform util)

# The shared agent model: messages, events, run context, Run, outcomes, tool
# definitions, arguments and results.
vessarin_area(model         FOLDER agent/model     DEPENDS platform util)
# The tool entry (execution, registry, names, labels, redaction, overflow
# store) and the tool table (one descriptor per tool: group, risk, deferral,
# label, intent, result card). It implements no tool; the tool folders sit
# above it. It sits below the chat texts, which read the table.
vessarin_area(tools         FOLDER tools/base      DEPENDS model platform util)
# Chat session files hold transcripts, whose entries carry the run records of
# the shared model.
vessarin_area(sessions      FOLDER sessions        DEPENDS model platform util)
# The texts of a chat that the window, the run-end code, the headless driver
# and the phone server share, with no UI types: text cuts and the glyph
# filter, tool-call intents and actions (from the tool table), the live status
# line, job notes, duration and token texts, the run footer and summary, the
# cards a notice carries, and the history a paired phone is shown. What only
# the window reads (its row index, Focus and Timeline rows, markdown) is the
# window's view model (app/src/view_model).
vessarin_area(chat_text     FOLDER chat_text       DEPENDS sessions tools util)
vessarin_area(credentials   FOLDER credentials     DEPENDS platform util)
# The frames the desktop sends to a paired phone: Hello, Event (an agent
# event in its phone form) and the keep-alive answer, written as one compact
# text each; the event channel to the phones and the one publication into it
# (also the sign-ins' phone events). The phone server sits above it.
vessarin_area(remote        FOLDER remote          DEPENDS model credentials util)
# Operator notifications to the phone: the one fan-out to the phone
# companion's push hook and the operator's ntfy topic, its two holders and
# the ntfy post.
vessarin_area(phone_notify  FOLDER agent/phone_notify DEPENDS platform util)
# Embeddings of recall: the operator's embedding provider, query vectors from
# it with their cache and backoff, the local vector cache.
vessarin_area(embed         FOLDER brain/embed     DEPENDS recall credentials memory brain platform util)
# Recall: the shared decay and strength measures, the index build, its cache
# and fingerprint, the graph context and the ranking over the memory store,
# the artifacts and the embeddings.
vessarin_area(recall_index  FOLDER brain/index     DEPENDS embed recall memory credentials brain platform util)
vessarin_area(editor_bridge FOLDER editor_bridge   DEPENDS util)
# The editor's text core: the rope, the document with its edit history, the
# selections with their motions, typing and auto-pairs, and the Unicode
# tables they share; and the file side of a tab: loading and classifying,
# conflict-checked saves, the disk check, the unsaved-text recovery store and
# atomic writes, with the periodic step on the blocking pool; no UI types.
vessarin_area(editor        FOLDER editor/base     DEPENDS platform util)
# TextMate grammars: the JSON reader, compiled rules with PCRE2 regexes, the
# line tokenizer with its copyable parse state, the built-in grammar set and
# the scope-to-highlight-name table.
vessarin_area(editor_textmate FOLDER editor/textmate DEPENDS util)
# Mermaid diagrams to pictures: the embedded Node helper, the SVG rasteriser
# (librsvg) and the bounded render pool on the blocking pool; no UI types.
vessarin_area(diagram       FOLDER diagram         DEPENDS platform util)
# One editor view's highlighting worker: its requests and coloured lines, the
# engine per language, batching and versions, and the owned thread.
vessarin_area(editor_highlight_worker FOLDER editor/highlight_worker
              DEPENDS editor editor_textmate editor_highlight code platform util)
# The quest file and its store (records, the compact writer and three-tier
# reader, the cached snapshot, the quest log), record ids, the brain's JSON
# Lines appends and the memory-use log; a completed mission's rewards (skill
# experience, outcome credit, handoff retirement).
vessarin_area(rpg           FOLDER brain/rpg       DEPENDS recall memory brain platform util)
# The memory graph's maintenance: the inferred edges derived after every
# memory change, the per-memory usefulness measures over the graph, and the
# programs' memory graph service; the review report, the usefulness
# scorecard, the closeout review over the quest file and the tidy pass.
vessarin_area(consolidate   FOLDER brain/consolidate DEPENDS recall_index rpg memory brain platform util)
# The brain's artifacts as the operator browses them: the store with an index
# over every body, the list's filter and tag cloud, the texts of its rows,
# and the new-artifact and index-rebuild actions.
vessarin_area(artifact_list FOLDER brain/artifact_list DEPENDS consolidate recall_index rpg recall memory brain platform util)
# Skills: the skills folders and their SKILL.md files (listing, the format,
# reads confined to a skill's folder), the skill statistics kept in line with
# them, and the one download of a skill's text from a web address.
vessarin_area(skills        FOLDER skills          DEPENDS rpg git brain platform util)
# Campaigns: the record and its states, the campaigns file, the state
# writer and the tally of a campaign's missions, on the quest store.
vessarin_area(campaign      FOLDER brain/campaign  DEPENDS rpg brain platform util)
vessarin_area(relaunch      FOLDER relaunch        DEPENDS campaign rpg model memory brain git platform util)
# Team brain sharing: the team outbox of staged files pinned by content
# revision, their exact-content publication through a private index and the
# guarded push to the branch's upstream.
vessarin_area(team          FOLDER brain/team      DEPENDS relaunch memory brain git platform util)
# Workspace path resolution, below the tools so hooks, search and intel can use
# it without reaching into the file tools.
vessarin_area(workspace     FOLDER workspace       DEPENDS platform util)
# The agent roster and agent classes (agents.json, agent-classes.json,
# personas, levels) on the brain's lock and files and the operator's
# acceptances; agent pictures and cards above it.
vessarin_area(roster        FOLDER agent/roster    DEPENDS model workspace brain platform util)
vessarin_area(avatars       FOLDER avatars         DEPENDS roster model brain platform util)
vessarin_area(providers     FOLDER agent/providers DEPENDS model credentials util)
# Run records: the one model price table, the usage dashboard's figures from
# the run telemetry log, run performance records (filled from the profiler's
# run window, written under their lock file) and the report agents are shown.
vessarin_area(telemetry     FOLDER brain/telemetry DEPENDS sessions providers perf brain platform util)
# The operator's preferences: settings.json, the one-value setting files and
# the start-up model choices. The window and the headless driver both read it.
vessarin_area(settings      FOLDER settings        DEPENDS model providers credentials platform util)
# Environment backups: the bundle export, its manifest's checks, the restore.
vessarin_area(backup        FOLDER backup          DEPENDS brain settings platform util)
# The language server client's parts that need no process: the result
# records and their lenient readers, the five-server table with the program
# search, the status texts and the workspace-program rule, the initialize
# parameters, and the checked plan of a server's workspace edit. The server
# processes and their framing sit above it.
vessarin_area(lsp           FOLDER lsp             DEPENDS settings workspace editor platform util)
# Symbols read out of a document by its grammar's tags query, without a
# language server: the outline's fallback and the agents' editor symbols.
vessarin_area(editor_symbols FOLDER editor/symbols DEPENDS editor_highlight code lsp util)
# The agents' view of the desktop editor, rebuilt each frame: diagnostics,
# the open tabs' symbols (read off the UI thread, cached by version) and the
# last navigation answer, swapped into the bridge's shared snapshot.
vessarin_area(editor_intel  FOLDER editor/intel    DEPENDS editor_symbols editor_bridge lsp editor util)
# Completion from the document itself and from a server's reply: the popup's
# state, the matcher and ranking, the word, keyword and syntax-tree sources,
# and the acceptance of an entry with its edits and snippets.
vessarin_area(editor_complete FOLDER editor/complete
              DEPENDS editor_symbols editor_highlight code lsp editor util)

# The project briefing: what a run is told the brain knows about its task
# (recalled memories, artifacts, skills), rendered inside an untrusted-text
# fence (the tool entry's fence rule), and the recall trace.
vessarin_area(brief         FOLDER brief           DEPENDS tools recall_index embed recall memory brain platform util)
vessarin_area(shell         FOLDER shell           DEPENDS model platform util)
# The terminal's engine side, no UI types: shell kinds and their start, the
# libvterm emulator with its compact scroll-back, the tabs with their shells
# on pseudo-terminals (a bounded reader channel, queued input), the per-frame
# drain and the saved tab list of a workspace.
vessarin_area(terminal      FOLDER terminal        DEPENDS perf platform util)
# Campaign worktrees: naming, creation, listing, removal, tidying and
# orphans of the "halvicor/" worktrees, the merge and commit helpers, and the
# promotion of a finished campaign into the main branch (its gate through
# the verification runner).
vessarin_area(worktree      FOLDER git/worktree    DEPENDS campaign rpg shell git brain platform util)
# Source control's engine side: the diff worker (a file's diff rows with the
# new side coloured by the editor's highlighter) and the bodies of the
# panel's repository jobs, which share the campaign git helpers. Apart from
# the git area so that the many areas linking git link no grammars.
vessarin_area(scm           FOLDER scm             DEPENDS editor_highlight code worktree git platform util)
vessarin_area(sandbox       FOLDER sandbox         DEPENDS shell platform util)
vessarin_area(jobs          FOLDER jobs            DEPENDS tools shell platform util)
vessarin_area(bash          FOLDER tools/bash      DEPENDS tools jobs sandbox shell util)
# Verify and CiWatch: mission gates, check runs and the CI watcher.
vessarin_area(verify        FOLDER tools/verify    DEPENDS tools jobs shell relaunch brain git platform util)
# The GitHub pull-request tools over `gh`.
vessarin_area(github        FOLDER tools/github    DEPENDS tools git platform util)
# The mission board's agent routing: the roster ranked against a task, the
# pick and its confidence, and the posture filters over the tool gate.
vessarin_area(mission_board FOLDER mission_board   DEPENDS roster tools model workspace brain platform util)
vessarin_area(files         FOLDER files           DEPENDS model tools workspace memory platform util)
# The programs' mission board and its mission engine: the relaunch's board
# interface over the quest store (lookups, upsert, the team folder's
# records, the project's campaigns), claims, checkpoints, checklists,
# releases, blockers, aborts, cards, the board's prompt section, ranking by
# meaning over the operator's embedding service, hailing with its threads and
# autonomy settings; campaign drafts, creation and advancement with the
# report and the shipping promotion.
vessarin_area(missions      FOLDER brain/missions
              DEPENDS team mission_board relaunch worktree campaign files consolidate roster rpg embed memory brain git
                      platform util)
# The mission board's model of a workspace for the window and the headless
# driver: the missions, campaigns, roster and leftover campaign worktrees
# with their file stamps, the board's filters, search and blueprint layout,
# and the board actions written through the mission engine; no UI types.
vessarin_area(board         FOLDER board
              DEPENDS missions mission_board worktree campaign roster rpg git brain platform util)
# Progression and the brain graph: the statistics and achievements drawn
# from the change log, the quest log, the skill statistics and the memory
# store (achievements.json the only file written), the brain graph of
# memories, artifacts, skills, missions and agents with the brain level, and
# the memory views' keyword ranking.
vessarin_area(progress      FOLDER brain/progress
              DEPENDS missions consolidate skills roster recall_index recall rpg model memory brain platform util)
# The 3D brain view's model over the brain graph: the shown nodes, their
# placed positions, colours and sizes, the drawn arcs, the camera's matrix and
# the projection to the screen; pure data, no graphics calls.
vessarin_area(view3d        FOLDER brain/view3d    DEPENDS progress brain util)
# Model-assisted brain maintenance: the maintenance model (its settings
# file, the chat completion request, the checks of what it wrote), the
# consolidation pass with its cluster merges, the sleep-time rewrite of
# learned memories, the knowledge extraction after a run and the
# distillation of episodes, and the engine's service over them.
vessarin_area(maintenance   FOLDER brain/maintenance
              DEPENDS missions consolidate skills recall_index embed recall credentials memory brain platform util)
# Background maintenance per project: the job queue, the pass that runs one
# job within the hour's budget, and the undo of a job.
vessarin_area(scheduler     FOLDER brain/scheduler
              DEPENDS maintenance consolidate recall memory brain platform util)
vessarin_area(search        FOLDER search          DEPENDS tools files workspace brain git util)
vessarin_area(intel         FOLDER intel
              DEPENDS tools files search workspace editor_bridge code git util)
vessarin_area(web           FOLDER tools/web       DEPENDS tools util)
vessarin_area(desktop       FOLDER desktop         DEPENDS model tools platform_x11 platform util)
vessarin_area(app_control   FOLDER app_control
              DEPENDS model tools files relaunch app_start brain platform util)

vessarin_area(catalogue     FOLDER catalogue       DEPENDS model tools util)
vessarin_area(hooks         FOLDER hooks           DEPENDS model tools workspace platform util)
# The brain tools: the dispatcher and its routing table, the argument
# readers, and the bodies (memory capture and recall, notes, timeline,
# cloning, skills, extensions, MCP server entries, automations, missions
# and campaigns), the recall and use recorders and the brain activity feed,
# over the memory store, recall, the briefing, the mission board, the hooks
# and the verification runner.
vessarin_area(brain_tools   FOLDER agent/vessarin
              DEPENDS catalogue brief hooks tools jobs shell model recall_index embed recall credentials relaunch memory
                      git brain perf platform util)
# The system prompt of an operator run and the repository guides it passes
# on: identity, workspace, working contract, briefing, guides, notes, board,
# campaigns and hand-off, each outside text in its untrusted fence.
vessarin_area(prompt        FOLDER prompt
              DEPENDS brain_tools roster brief tools relaunch recall memory brain model perf platform util)
# What Source Control hands to the focused agent: the review feedback, the
# AI code review and PR-notes requests with the linked missions and campaigns
# in an untrusted fence, and a finding's file matched to a change; no UI types.
vessarin_area(scm_handoff   FOLDER scm_handoff
              DEPENDS prompt chat_text campaign rpg git platform util)
# The setup runbook kept in a project's brain from its first open: scan,
# runbook artifact, bootstrap memory, tidy pass; the count of pending jobs.
vessarin_area(project_setup FOLDER project_setup
              DEPENDS prompt consolidate rpg recall memory project_scan brain platform util)
# Context upkeep: compaction (summaries by the brain's maintenance model) and
# the background memory jobs (the brain's sleep-time memory work).
vessarin_area(context       FOLDER agent/context   DEPENDS model providers brain util)
# The tool phase and the loop do not know each other; the composition root
# joins them. The tool phase reaches the mission board (relaunch) and matches
# skill path patterns (context).
vessarin_area(tool_phase    FOLDER tool_phase      DEPENDS context relaunch model tools shell brain util)
vessarin_area(loop          FOLDER agent/loop      DEPENDS model providers platform util)
# The MCP client: .vessarin/mcp.json (the strict reader and the writer), the
# MCP secrets in the secret store with their index and the legacy file's
# move, placeholders, the phone's hub snapshot, the operator's acceptance of
# the list with the one locked load-change-save that keeps it, and the stdio
# and HTTP transports with the engine's table of running servers.
vessarin_area(mcp_client    FOLDER agent/mcp_client
              DEPENDS tools workspace credentials brain platform util)
# MCP OAuth: the sign-in discovery of protected HTTP servers (metadata,
# client registration), the device-code sign-in, and the engine's MCP client
# over the connections with that discovery.
vessarin_area(mcp_oauth     FOLDER agent/mcp_oauth
              DEPENDS mcp_client tools credentials platform util)
# The Copilot route: a run served by the Copilot CLI's server mode (its
# JSON-RPC client over the CLI's standard input and output), the CLI's
# permission requests through the run's operator settings, the accepted MCP
# servers only.
vessarin_area(copilot       FOLDER agent/copilot
              DEPENDS mcp_client tool_phase context tools shell workspace model platform util)
# The run start task and the prompt-usage recorder: every operator run's
# request from the settings, prompt build, mission check, hand-off, route and
# hand-over to the run entry.
vessarin_area(run_start     FOLDER agent/run_start
              DEPENDS copilot loop prompt context providers brain_tools relaunch credentials phone_notify workspace brain
                      memory perf settings model platform util)
# The built-in MCP server's protocol side: the JSON-RPC replies, the fixed
# tool list and the server's own tool handlers, over the brain tool bodies,
# the tool entry and git's status snapshot.
vessarin_area(mcp_server    FOLDER mcp_server
              DEPENDS brain_tools brief tools model memory git app_start brain platform util)

# The composition root: builds the Engine and wires every area together.
vessarin_area(engine        FOLDER engine          ALL_BELOW)

# Temporary exceptions (vessarin_layering_exception(<file> <included path>)):
# includes that break the table while they are being moved. None today; the
# check fails for any violation not listed here, and notes entries that no
# longer excuse anything.
