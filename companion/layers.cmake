# The companion's areas, bottom to top, and what each may include.
#
# Each area is the source files directly in its folder under companion/src
# and becomes the static library vessarin_companion_<area>. A file may include
# its own area, every area its area reaches through DEPENDS (directly or
# further down) and any engine header (core/src), never the window's; no area
# includes the toolkit. DEPENDS may only name areas above it in this file, so
# the order here is the layering. The words used are defined in
# cmake/Layering.cmake; the check is cmake/CheckLayering.cmake (CTest test
# companion_layering, and the build runs it before the areas compile).
#
# A new folder under companion/src needs an entry here, or its files are built
# nowhere and the check names them.

# The cloud account client: the account service's records read strictly, the
# device sign-in, refresh and sign-out with cloud-account.json, and the
# computer's device name.
vessarin_area(cloud      FOLDER cloud)
# The phone's requests and paired devices, below every route: the request
# and reply records with the router, JSON request bodies, and the paired
# devices with their pairing codes and device tokens. (The frames a phone
# sends and their decoder are the engine's, core/src/remote.)
vessarin_area(phone      FOLDER phone)
# Web push: the subscriptions and the VAPID pair on disk and in the secret
# store, the message encryption, the sender, the push hooks of the operator's
# notifications and the pending ask, and the three push routes (an answer
# leaves as a phone frame through the sink the server hands in, so web push
# never sees the hub).
vessarin_area(webpush    FOLDER webpush        DEPENDS phone)
# The phone server: the phone hub (the decoded frames queued in the order
# sent) and the current-workspace slot, the name
# check, the phone label, the static page, the project's reads, the phone's
# socket and the server thread that mounts every route.
vessarin_area(server     FOLDER server         DEPENDS webpush phone)
# The devserver: the server without the window, and what stands in for the
# window on /watch (its process entry is the program's own).
vessarin_area(devserver  FOLDER devserver       ALL_BELOW)

# Temporary exceptions (vessarin_layering_exception(<file> <included path>)):
# includes that break the table while they are being moved. None today; the
# check fails for any violation not listed here, and notes entries that no
# longer excuse anything.
