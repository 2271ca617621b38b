// Model providers: the four wire families behind ProviderAdapter (Responses
// for the ChatGPT sign-in, Anthropic Messages, Chat Completions, Grok), their
// stream event parsers, the server-sent-events framer, the streaming HTTP
// client the turn loop sends requests with, the model-family rules and the
// account model list.
#pragma once

#include "agent/providers/account_models.hpp"
#include "agent/providers/anthropic_adapter.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "agent/providers/event_parsers.hpp"
#include "agent/providers/http_stream.hpp"
#include "agent/providers/model_rules.hpp"
#include "agent/providers/responses_adapter.hpp"
#include "agent/providers/sse_framer.hpp"
