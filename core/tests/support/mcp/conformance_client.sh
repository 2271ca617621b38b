#!/bin/sh
# The MCP client under the conformance runner: the runner appends the URL of
# its scenario's server and names the scenario in MCP_CONFORMANCE_SCENARIO.
# The URL becomes the one HTTP server of a workspace of our own, accepted by
# the operator's command, and the headless driver's `mcp` commands reach it
# as a run's tool call would: `probe` (initialize, tools/list) and `call`.
#   VESSARIN_AGENT=<vessarin-agent> conformance_client.sh [ARGS...] URL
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
  *) "$VESSARIN_AGENT" mcp probe conformance --workspace "$work/ws" ;;
esac
