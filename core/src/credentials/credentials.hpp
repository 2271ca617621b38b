// Credentials of model providers: the operator's accounts and the provider
// kinds (accounts.hpp, provider_kinds.hpp), the secret store with its
// credential-store and enciphered-file layers (secret_store.hpp), the OAuth
// helpers of the xAI sign-ins with the loopback callback (oauth.hpp,
// oauth_callback.hpp), the current Grok session (grok_session.hpp) and the
// sink of operator notices they share (notice_sink.hpp).
#pragma once

#include "credentials/accounts.hpp"
#include "credentials/grok_session.hpp"
#include "util/notice_sink.hpp"
#include "credentials/oauth.hpp"
#include "credentials/oauth_callback.hpp"
#include "credentials/provider_kinds.hpp"
#include "credentials/secret_store.hpp"
