// Credentials of model providers: the operator's accounts and the provider
// kinds (accounts.hpp, provider_kinds.hpp), the secret store with its
// credential-store and enciphered-file layers (secret_store.hpp), the OAuth
// helpers of the xAI sign-ins with the loopback callback (oauth.hpp,
// oauth_callback.hpp), the current Grok session (grok_session.hpp), the ChatGPT session and
// sign-in (codex_session.hpp, codex_sign_in.hpp), the xAI sign-ins
// (xai_sign_in.hpp) with the phone hub they report to, and the
// sink of operator notices they share (notice_sink.hpp).
#pragma once

#include "credentials/accounts.hpp"
#include "credentials/browser_opener.hpp"
#include "credentials/codex_session.hpp"
#include "credentials/codex_sign_in.hpp"
#include "credentials/grok_session.hpp"
#include "util/notice_sink.hpp"
#include "credentials/oauth.hpp"
#include "credentials/oauth_callback.hpp"
#include "credentials/phone_hub.hpp"
#include "credentials/provider_kinds.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/xai_sign_in.hpp"
