/*
 * Passes each notice to one stored handler, which construction never leaves empty, so notify calls
 * it without a check.
 */
#include "util/notice_sink.hpp"

#include <cstdio>
#include <utility>

namespace vessarin {

namespace {

// The text is an argument, not the format, so a percent sign in it prints as it is.
void write_line_to_stderr(const std::string& text) { std::fprintf(stderr, "[vessarin] %s\n", text.c_str()); }

}  // namespace

NoticeSink::NoticeSink(Handler handler) : handler_(std::move(handler)) {
  // A sink always delivers somewhere: an empty handler would drop the notice.
  if (!handler_) handler_ = write_line_to_stderr;
}

NoticeSink NoticeSink::standard_error() { return NoticeSink(write_line_to_stderr); }

NoticeSink NoticeSink::to_channel(ChannelPtr<std::string> channel) {
  // The handler below dereferences the channel unchecked, so null must be caught here.
  if (!channel) return standard_error();
  return NoticeSink([channel = std::move(channel)](const std::string& text) {
    if (!channel->send(text)) write_line_to_stderr(text);
  });
}

void NoticeSink::notify(const std::string& text) const { handler_(text); }

}  // namespace vessarin
