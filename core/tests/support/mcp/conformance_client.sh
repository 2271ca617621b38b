#!/bin/sh
# The MCP client under the conformance runner: the runner appends the URL of
# its scenario's server and names the scenario in MCP_CONFORMANCE_SCENARIO.
# The URL becomes the one HTTP server of a workspace of our own, accepted by
# the operator's command, and the headless driver's `mcp` commands reach it
# as a run's tool call would: `probe` (initialize, tools/list) and `call`.
# An auth scenario's server refuses the probe ("MCP HTTP 401"): the client
# signs in with `mcp sign-in`, the page opened by VESSARIN_TEST_BROWSER, and
# then calls the scenario's tool.
#   VESSARIN_AGENT=<vessarin-agent> [VESSARIN_TEST_BROWSER=<program>] conformance_client.sh [ARGS...] URL
set -eu
for url; do :; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$work/ws/.vessarin"
printf '{"servers":[{"name":"conformance","transport":"http","url":"%s"}]}\n' "$url" >"$work/ws/.vessarin/mcp.json"
"$VESSARIN_AGENT" mcp accept --workspace "$work/ws" --yes >/dev/null
case "${MCP_CONFORMANCE_SCENARIO:-}" in
  tools_call) exec "$VESSARIN_AGENT" mcp call conformance add_numbers '{"a":2,"b":3}' --workspace "$work/ws" ;;
  auth/*)
    if ! probed=$("$VESSARIN_AGENT" mcp probe conformance --workspace "$work/ws"); then
      case "$probed" in
        *"MCP HTTP 401"*)
          "$VESSARIN_AGENT" mcp sign-in conformance --workspace "$work/ws" --open-with "$VESSARIN_TEST_BROWSER" ;;
        *) printf '%s\n' "$probed"; exit 1 ;;
      esac
    fi
    exec "$VESSARIN_AGENT" mcp call conformance test-tool '{}' --workspace "$work/ws" ;;
  *) "$VESSARIN_AGENT" mcp probe conformance --workspace "$work/ws" ;;
esac
