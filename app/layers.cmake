# The window's areas, bottom to top, and what each may include.
#
# Each area is the source files in its folder under app/src (with SUBFOLDERS
# also those of the folders below it) and becomes the static library
# vessarin_app_<area>. A file may include its own area and every area its
# area reaches through DEPENDS (directly or further down), and any engine
# header (core/src): the engine's own table keeps it below the window. DEPENDS
# may only name areas above it in this file, so the order here is the
# layering. The words used are defined in cmake/Layering.cmake; the check is
# cmake/CheckLayering.cmake (CTest test app_layering, and the build runs it
# before the areas compile).
#
# A new folder under app/src needs an entry here (or lies below an area with
# SUBFOLDERS), or its files are built nowhere and the check names them.

# The window's view model, without the toolkit: what the transcript's rows,
# the Focus and Timeline views and markdown read from a chat before anything
# is drawn (the row index and recap, Focus rows, activity labels, a run's
# file changes, the CommonMark document model and the markdown rewriting
# passes). Plain code over the engine's types, tested without a window; the
# chat texts the engine and the phone share stay in core/src/chat_text.
vessarin_area(view_model      FOLDER view_model      NO_GUI)
# The toolkit layer every view draws through: the native window, the context,
# regions, layers, layout, text, painter, visuals, fonts and textures.
vessarin_area(ui              FOLDER ui)
# What features and the window share: the ids of the window's places, the
# commands features push, and the registry's typed entries. Plain data; it
# knows no App, so a feature asks the window for things without including it.
vessarin_area(window_api      FOLDER window_api      DEPENDS ui)
# The window's look from a theme file, and the theme settings section (which
# asks the window for things by command).
vessarin_area(theme           FOLDER theme           DEPENDS window_api ui)
# The codec: the call-screen strip at the top of the agent panel (its view
# and layout, link state, frequencies and lamps, flicker, geometry, painters
# and palette), drawn from plain values the panel hands it; the audio output
# and the tones of the run cues.
vessarin_area(codec           FOLDER codec           DEPENDS ui)
# Drawing pieces every view shares: accent chips, a name's colour, meters and key/value rows,
# the small row widgets (row labels, code lines, spinner, activity glyphs,
# pulse, dismiss button), the card text pieces (labels, separators,
# tooltips), the item tile, and the window's one file dialog (taking turns at its picker gate).
vessarin_area(widgets         FOLDER widgets         DEPENDS window_api ui)
# The seam dockables' shared toolbox: their state rules, geometry and
# painting, and a whole seam dockable for tools whose body is all they add.
vessarin_area(dockable_overlay FOLDER dockable_overlay DEPENDS window_api theme ui)
# Extension views drawn: the facts they read from the workbench (the snapshot
# of the workspace, its git status, the missions and the counts), the view
# frame and body, and the renderer of each kind of part, every frame from
# the view's records, the snapshot and the host's cache and form store.
vessarin_area(extension_widgets FOLDER extension_widgets DEPENDS widgets ui)
# Markdown drawn: the render cache, the viewer, tables, code blocks and link
# chips. Links leave through the opener its owner hands it.
vessarin_area(markdown        FOLDER markdown        DEPENDS view_model widgets ui)
# The tool cards: the card frame, its building blocks and one card per kind of
# tool result, drawing bodies through markdown.
vessarin_area(tool_cards      FOLDER tool_cards      DEPENDS markdown widgets ui)

# The agent panel's records, below the panel and the campaign scheduler: a
# chat and its typed parts (the run, the transcript, the prompts, the view
# state, the session record), a project's chats and every open project's,
# the services the chats share with the job results they carry, and what
# runs are started with (the run services, the admission's traffic, the
# model offer). No drawing; the panel and the scheduler both work over them.
vessarin_area(chat_parts      FOLDER chat_parts      DEPENDS view_model ui)
# The campaign scheduler: the campaign conductor's passes on the blocking
# pool and their effects, the hand-off of finished mission runs, campaign
# ships and their queue, the campaign operations and cards, and the live
# campaigns. It works over the chat parts and asks the panel for the rest
# through its host (campaign_host.hpp), so campaign and board work never
# takes the agent panel.
vessarin_area(campaign_scheduler FOLDER campaign_scheduler DEPENDS chat_parts window_api ui)
# The review queue: its items (asks, merges, findings, automation results,
# stuck and paused campaigns and automations), their order, the file part a
# blocking-pool job builds, and the title bar's chip and window drawn from them.
vessarin_area(review_queue    FOLDER review_queue    DEPENDS widgets window_api ui)
# Specialist dispatches, isolated chats and scheduled automations: the
# dispatch cards, the launcher that turns waiting requests into background
# chats, finishing and merging back dispatches and isolated chats, the
# automations fired, finished and approved. It works over the chat parts
# and asks the panel for the rest through its host (dispatch_host.hpp), so
# dispatch and automation work never takes the agent panel.
vessarin_area(dispatch        FOLDER dispatch
              DEPENDS campaign_scheduler review_queue chat_parts tool_cards widgets ui)
# The account manager dialog and the model choice below the panel: the run
# settings popup with its view and the model lists, their refreshes, the
# provider sign-ins and the picker's accent. What the dialog and the
# sign-ins ask of the panel goes through its host (account_host.hpp).
vessarin_area(account_manager FOLDER account_manager DEPENDS chat_parts widgets window_api ui)

# The computer-control overlay and cursor badge: their content drawn into
# their own OS windows and what they show, computed without drawing; the
# shown chat and Stop it asks of the panel through its host
# (control_overlay_host.hpp).
vessarin_area(control_overlay FOLDER control_overlay DEPENDS chat_parts codec theme widgets ui)

# Settings pages drawn from plain values, answering the operator's requests
# (General, Agents & Missions, Data & Backup, Safety, Editor, Help and About),
# and the codec portraits' feature (pictures fitted and stored on the pool).
vessarin_area(settings_pages  FOLDER settings_pages  DEPENDS widgets ui)

# Features: each a room of its own over the pieces above.
# The mission board's views (the centre view with its Kanban columns, the
# mission list, the details card and its settings) and the feature that
# places them; the board model itself is the engine's (core board).
vessarin_area(board_tab       FOLDER board_tab       DEPENDS tool_cards widgets window_api ui)
# The mission views: the mission card above a chat's transcript and its host,
# a chat's mission tracking, resuming a mission, the quit for a self-restart
# (relaunch_resume.hpp) and campaigns/ (the transcript's campaign card, the
# Plan Mode dialog and its host, plan capture, campaign launch, the skill
# chip). They work over the chat parts and ask the panel for the rest through
# their host (mission_views_host.hpp), so they never take the agent panel.
vessarin_area(mission_views   FOLDER mission_views   SUBFOLDERS
              DEPENDS campaign_scheduler review_queue chat_parts widgets window_api ui)
# The chat view: a chat drawn below the panel, over the chat parts: the
# transcript's rows and Timeline (with the mission views' campaign card), the
# Focus and Recap views, the "Prompt queue" window with the queue strip and the drafts, the
# queue's steer, and the composer's pieces those take (attachments, file
# dialogs, @mentions). What it needs of the panel it asks through its host
# (chat_view_host.hpp), so the chat's views never take the agent panel.
vessarin_area(chat_view       FOLDER chat_view       SUBFOLDERS
              DEPENDS mission_views chat_parts tool_cards markdown view_model widgets window_api theme ui)
# The codec's bubbles over the panel: the prompt bubble with the shown
# chat's prompts, the delegate bubble with the sub-agents at work and the
# frame the ask bubble hangs in, drawn from the values the panel hands them
# and handing back what the panel shows or reveals.
vessarin_area(codec_bubbles   FOLDER codec_bubbles   DEPENDS chat_view chat_parts codec widgets view_model ui)
# The Agent Command Center: the live overview of the shown project's chats
# and the conducted campaign's missions (read on the blocking pool), its lane
# cards and traffic details. What it needs of the panel it asks through its
# host (command_center_host.hpp).
vessarin_area(command_center  FOLDER command_center
              DEPENDS chat_view review_queue chat_parts widgets window_api ui)
# The rewind dialog: a chat's user turns and edit checkpoints listed, the
# operator's restore and rewind requests, their file half on the blocking
# pool and the chat's half applied after it (over the chat parts and the chat
# view's cut text, from narrow values the panel hands it).
vessarin_area(rewind          FOLDER rewind          DEPENDS chat_view chat_parts widgets window_api ui)
# The composer's tools: the slash commands (their parser and catalogue,
# what they do with /compact's job and drain, and their popup), the
# @-mention picker, the Git changes and CI watch strips and the
# dispatch-override card, with what they keep between frames. They work
# over the chat parts and ask the panel for the rest through their host
# (composer_tools_host.hpp), so the composer's tools never take the agent
# panel.
vessarin_area(composer_tools  FOLDER composer_tools
              DEPENDS chat_view mission_views dispatch chat_parts tool_cards widgets window_api ui)
# The composer: the region along the panel's bottom (its cards, strips, the
# box with the prompt field, the toolbar and the action row, the run-settings
# chip, the plan-ready card and the hover glow), the composer's caches and
# focus, the clipboard's image pastes, and what it does with the operator's prompt (send, queue, steer,
# stop, the pending kickoff). What it needs of the panel (the run start, its
# windows, the completions and strips the panel still draws) it asks through
# its host (composer_host.hpp), so the composer never takes the agent panel.
vessarin_area(composer        FOLDER composer
              DEPENDS composer_tools chat_view mission_views dispatch account_manager chat_parts markdown widgets
                      window_api ui)
# The phone link: a paired phone's frames, as the phone hub queued them,
# each mapped once and in the order sent onto a window command or an action
# of the chats; the phone's commands (settings, drafts, prompts, jobs, the
# MCP page) and the mirror that sends the phones what changed. What it needs
# of the panel it asks through its host (phone_link_host.hpp), so the phone
# never takes the agent panel; the inbox the window fills is its own
# (phone_inbox.hpp).
vessarin_area(phone_link      FOLDER phone_link
              DEPENDS composer_tools chat_view mission_views campaign_scheduler dispatch review_queue account_manager chat_parts
                      window_api ui)
# The agent panel: chats, their sessions and run start (its subfolders are
# parts of it) over the chat view and the composer; its pass and drain call
# the campaign scheduler, the dispatches, the account manager and the phone
# link as their host (the phone's host in phone/). It is the mission board's
# and the codec portraits' panel side.
vessarin_area(agent_panel     FOLDER agent_panel     SUBFOLDERS
              DEPENDS chat_view mission_views campaign_scheduler phone_link review_queue chat_parts board_tab
                      settings_pages tool_cards markdown view_model widgets window_api codec theme ui
                      dispatch account_manager codec_bubbles command_center control_overlay rewind composer composer_tools)
# Source control's state: the channel its jobs reply on and the drain, the
# status cycle, the git watcher, the selected change and its diff, and the
# feature that owns it in the window; its views join it with the side bar and
# the diff view, and the hand-off row that gives the working tree to the agent
# panel.
vessarin_area(source_control  FOLDER source_control  DEPENDS agent_panel widgets window_api ui)
# The editor's small shared pieces (tab frames, the unsaved dot, workspace
# paths, Markdown headings, the preview's blocks), below its other areas.
vessarin_area(editor_common   FOLDER editor/common   DEPENDS ui)
# The editor's language server link: the client on the UI thread, its worker
# and channels; the rest of the editor reaches it through `LanguageFeatures`.
vessarin_area(editor_lsp      FOLDER editor/lsp      NO_GUI)
# The editor's Markdown preview: the preview window, its blocks and the
# Mermaid diagrams drawn in it; the editor opens and feeds it.
vessarin_area(editor_preview  FOLDER editor/preview  DEPENDS editor_common markdown widgets ui)
# The editor: the tabs of the open files and their strip, opening files, the
# views of text, image and other files (its other subfolders are parts of it).
vessarin_area(editor          FOLDER editor          SUBFOLDERS
              DEPENDS editor_preview editor_lsp editor_common markdown widgets ui)
# The extension host: the actions extension views, status-bar items and
# commands ask for, and their data loads on the blocking pool into the cache
# the widgets read; a view drawn by the widgets with the host's data (the
# extension dock and the manager join it here).
vessarin_area(extension_dockable FOLDER extension_dockable
              DEPENDS agent_panel extension_widgets dockable_overlay widgets window_api ui)
# The Agents view: the project's roster in the side bar, the agent editor
# with its portraits, the premade specialists and the class manager, and the
# agents centre's introduction.
vessarin_area(agents_view     FOLDER agents_view     DEPENDS agent_panel widgets ui)
# The clone dialog: the operator's GitHub repositories, the folder name, the
# checks and the clone on the blocking pool; the window's folder dialog, for
# its Browse and Open Folder; the window opens the clone (its feature).
vessarin_area(clone_dialog    FOLDER clone_dialog    DEPENDS widgets window_api ui)
# The guided tours: the built-in catalogue, the tour state with its anchor
# map and the agents' guides, the spotlight (dim, ring, card) drawn last in
# the frame, and the feature that runs them and records finished tours.
vessarin_area(tours           FOLDER tours           DEPENDS widgets window_api ui)
# The command palette: its two modes (commands, git-tracked files), the keys
# it takes, the command list's entries and the ranked file rows, drawn as a
# floating search box; the window carries out what it hands back.
vessarin_area(command_palette FOLDER command_palette DEPENDS tours window_api ui)
# The side bar's Search view: the query life cycle (jobs on the blocking pool
# over the engine's workspace search, only the latest query's result
# applied), the rows grouped by file, snippets and the empty states.
vessarin_area(search_tab      FOLDER search_tab      DEPENDS widgets window_api ui)
# The side bar's Explorer: the workspace's folders read once into a listing
# cache, flattened into rows only when something that shapes them changed,
# decorated with git's status letters, drawn with only the rows in view; the
# Explorer feature that places it in the side bar.
vessarin_area(file_tree       FOLDER file_tree       DEPENDS source_control widgets window_api ui)
# The side bar's Artifacts view: the brain's documents listed, searched,
# filtered and added; the store and its bodies read by a job when the store
# file moves, the new artifact and the index rebuild run as jobs too.
vessarin_area(artifacts_view  FOLDER artifacts_view  DEPENDS widgets window_api ui)
# The memory views: the project's memories listed, opened and added (the side
# bar, the memory centre, the detail window, the remember form), and the
# activity dashboard and progress view; their file work runs as jobs.
# The skills views: what agents can use in a workspace (skills, MCP servers,
# secrets, the envelope) in the side bar with its filter and MCP figures,
# the add-capability dialog and the skills centre; file, keyring and
# process reads run as jobs on the blocking pool.
vessarin_area(skills          FOLDER skills          DEPENDS tool_cards widgets window_api ui)
vessarin_area(memory_views    FOLDER memory_views    DEPENDS tool_cards widgets window_api ui)
vessarin_area(connect_phone   FOLDER connect_phone   DEPENDS ui)
# The tidy of the agents' shared build caches: its schedule, its job on the
# blocking pool and its notice (its feature).
vessarin_area(build_cache_tidy FOLDER build_cache_tidy DEPENDS window_api ui)
# The brain's background maintenance: the schedule of its passes on the
# blocking pool, their notices and the Memory item's count.
vessarin_area(memory_upkeep   FOLDER memory_upkeep   DEPENDS window_api ui)
# "Agent: Generate AGENTS.md": the guide made from a project scan on the
# blocking pool, never over an existing one.
vessarin_area(project_guide   FOLDER project_guide   DEPENDS window_api ui)
# Self-update in the window: the update state, its jobs on the blocking pool,
# the drain and the hand-over to the updater, the update banner, and the
# About page over the update state.
vessarin_area(update          FOLDER update          DEPENDS settings_pages widgets theme window_api ui)
# The Performance dockable: frame-rate figures, wake causes, hot spans and
# rendering controls over the span recorder, in the shared seam dockable.
vessarin_area(perf_panel      FOLDER perf_panel      DEPENDS dockable_overlay window_api theme ui)
# The Learning dock: the guided tours' list on the agent seam or floating, in
# the shared seam dockable, with its palette row and tour anchor.
vessarin_area(learning_dock   FOLDER learning_dock   DEPENDS tours dockable_overlay widgets window_api theme ui)
# The first-run welcome: the Git check, the model and folder steps, the
# autonomy presets and "Start working"; its Git check and quest-log entry run
# on the blocking pool, and the window carries out what the operator chose
# (its feature).
vessarin_area(welcome_dialog  FOLDER welcome_dialog  DEPENDS widgets window_api ui)
# The terminal surface: the active tab's grid drawn in cell runs with its
# scrollbar, sized to the space it is given, and the operator's keys, text,
# pastes, mouse and wheel turned into the bytes a terminal sends (or local
# scroll-back and selection); the console's header, job cards, tab strip and menus.
vessarin_area(terminal_panel  FOLDER terminal_panel  DEPENDS widgets ui)
# The embedded terminal's feature: the open workspace's tabs built once and
# drained every logic pass, the job watch, the Console dock and the window's
# run-in-terminal command.
vessarin_area(terminal        FOLDER terminal        DEPENDS terminal_panel dockable_overlay widgets window_api ui)
# Environment backups in the window: the export and import dialogs, their
# folder picks and jobs, the backup state the Data & Backup page shows.
vessarin_area(backup_dialogs  FOLDER backup_dialogs  DEPENDS settings_pages widgets window_api ui)
# Screenshot mode's fixtures: the choices read from the environment, the
# sample conversation and console preview, the demo project brain built
# through the engine's services in the user's private temporary folder, and
# the views' sample values (recents, import bundle, clone suggestions).
vessarin_area(demo_mode       FOLDER demo_mode       DEPENDS backup_dialogs clone_dialog window_api ui)

# The brand images and the changelog embedded in the program, the product's
# name, site and version, the texture slot that draws them and the title mark.
vessarin_area(brand           FOLDER brand           DEPENDS ui)
# The system opener: files handed to the default application, links to the
# browser or mail program, started on the blocking pool.
vessarin_area(system_open     FOLDER system_open     DEPENDS editor view_model ui)
# What's new: the running version's release notes from the changelog, shown
# once after an update until closed (its feature).
vessarin_area(whats_new       FOLDER whats_new       DEPENDS brand markdown widgets ui)
# The report window and its form, the on-demand screenshots, the toasts and
# the achievements drawn on them (its features).
vessarin_area(feedback        FOLDER feedback        DEPENDS brand system_open tool_cards widgets window_api ui)
# The status bar: its items drawn from the inputs the window hands it through
# the interface it declares (its feature).
vessarin_area(status_bar      FOLDER status_bar
              DEPENDS extension_widgets editor perf_panel widgets window_api ui)
# The phone companion in the window: the objects it shares with the phone
# server, the server's run state, its start and stop (its feature).
vessarin_area(phone_companion FOLDER phone_companion COMPANION DEPENDS connect_phone window_api ui)
# The cloud account: its client and controller, the Account & Cloud card and
# the relay sessions it starts on the phone companion (its feature).
vessarin_area(cloud_account   FOLDER cloud_account   COMPANION
              DEPENDS phone_companion connect_phone system_open view_model widgets window_api ui)
# The settings window over the registered pages, and the Safety, Editor and
# Help pages' feature.
vessarin_area(settings_window FOLDER settings_window
              DEPENDS cloud_account feedback clone_dialog settings_pages widgets window_api theme ui)

# The composition root: the App, the frame and logic passes and the process
# entry over its subfolders, which never include the root's files: the shell
# state and folder watchers (shell/), the projects and the file index
# (projects/), the agent side (agent_side/), the docks pass (docks/) and the
# activity bar's buttons (sidebar/); it builds the phone companion's dialog
# over the companion's objects (COMPANION).
vessarin_area(main            FOLDER main            SUBFOLDERS COMPANION ALL_BELOW)

# Temporary exceptions (vessarin_layering_exception(<file> <included path>)):
# includes that break the table while they are being moved. None today; the
# check fails for any violation not listed here, and notes entries that no
# longer excuse anything.
