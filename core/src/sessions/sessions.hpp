// The chat sessions area: saved chats of a workspace, their summary index and
// the logs of messages evicted from a chat's model history.
#pragma once

#include "sessions/session_record.hpp"
#include "sessions/session_store.hpp"
