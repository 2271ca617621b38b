// The script server against real clients: libcurl, and a raw socket where the
// exact bytes and their arrival matter.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/script_server.hpp"

namespace vessarin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// libcurl's global set-up is not thread-safe; do it before any test runs.
const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

// Result of one transfer. A new_connections of 0 means the request went over a connection the
// handle already had open.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::vector<std::string> received;  // body as handed over by each write callback
  std::vector<std::string> header_lines;
  long new_connections = 0;
  // Gives the first matching line's value, or "" when there is none, so a missing header and an
  // empty one look the same. Case is ignored, and the colon is part of the prefix so that
  // "Content" cannot match "Content-Type". For example "content-type: text/plain\r\n" asked for as
  // "Content-Type" leaves " text/plain\r\n", which is trimmed to "text/plain".
  std::string header(const std::string& name) const {
    const std::string prefix = name + ":";
    for (const auto& line : header_lines) {
      if (line.size() >= prefix.size() && strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) == 0) {
        std::string value = line.substr(prefix.size());
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        return value;
      }
    }
    return "";
  }
};

// The data has no terminating zero, so the length is passed along. Returning anything but the full
// byte count would make libcurl abort the transfer with a write error.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  reply->body.append(data, size * count);
  reply->received.emplace_back(data, size * count);
  return size * count;
}

// libcurl calls this once for each complete header line, line end included; the status line and
// the closing blank line come through here too.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  static_cast<Reply*>(user)->header_lines.emplace_back(data, size * count);
  return size * count;
}

struct Upload {
  std::string data;
  size_t offset = 0;
};

// Returning 0 tells libcurl that the body is finished, which happens by itself once offset reaches
// the end. The 22 bytes of "a chunked request body" go out as 5, 5, 5, 5 and 2, then 0.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  // Small reads so the body goes out as several chunks.
  const size_t n = std::min({size * count, upload->data.size() - upload->offset, size_t{5}});
  std::memcpy(buffer, upload->data.data() + upload->offset, n);
  upload->offset += n;
  return n;
}

// The tests fill this by position, so the field order matters. chunked_upload wins over method and
// sends a POST; without it, a method other than "POST" goes out as a GET.
struct Request {
  std::string method = "GET";
  std::string body;
  bool chunked_upload = false;
  std::vector<std::string> headers;
};

// Runs one request on a handle the caller owns, which may be used again. Options stay on a handle
// between calls, so the pointers to this call's locals are set anew each time before the transfer
// starts.
Reply perform(CURL* curl, const std::string& url, const Request& request = {}) {
  Reply reply;
  Upload upload{request.body};
  curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Turns off proxies for every host, so a proxy set in the environment cannot catch these
  // loopback requests.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // A server that never finishes its answer gives an error code after 20 seconds instead of
  // hanging the test.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  if (request.chunked_upload) {
    // No body size is given to libcurl, so this header selects the chunked framing, and on_read
    // decides where the body ends.
    headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  } else if (request.method == "POST") {
    // libcurl keeps only the pointer here, so request.body must stay alive and unchanged until the
    // transfer is over. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  } else {
    // Needed on a reused handle: it switches back to GET after an earlier POST.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &reply.new_connections);
  // The handle can outlive this call, so it must let go of the list before the list is freed.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return reply;
}

// Connections are kept with the handle, so a fresh handle for each call also means a fresh
// connection. Tests about connection reuse call perform with one handle instead.
Reply fetch(const std::string& url, const Request& request = {}) {
  CURL* curl = curl_easy_init();
  Reply reply = perform(curl, url, request);
  curl_easy_cleanup(curl);
  return reply;
}

// A plain TCP client, for checking bytes and timing on the wire.
class RawClient {
 public:
  // ASSERT macros cannot be used in a constructor, so a failed connect is only remembered; tests
  // check connected() before they send.
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A receive that sees no data for 20 seconds fails, and receive_some then returns "".
    timeval timeout{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~RawClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  // ASSERT_EQ needs a function returning void. MSG_NOSIGNAL turns a write to a closed connection
  // into an error return, where SIGPIPE would end the whole test program.
  void send(const std::string& data) { ASSERT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size())); }

  // One recv; "" on close, error or time-out.
  std::string receive_some() {
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

  // What has arrived so far, without waiting.
  std::string receive_now() {
    char buffer[65536];
    // MSG_DONTWAIT skips the 20 second time-out as well, so "" here can simply mean that nothing
    // has come yet.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

  // Reads until receive_some gives "". On a connection the server leaves open, that takes the full
  // 20 seconds of silence, so it suits answers that end with a close.
  std::string receive_all() {
    std::string all;
    for (std::string part = receive_some(); !part.empty(); part = receive_some()) all += part;
    return all;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(ScriptServerTest, BindsLoopbackOnAFreePort) {
  // Both servers are alive together, so the two ports have to differ.
  ScriptServer a;
  ScriptServer b;
  EXPECT_NE(a.port(), 0);
  EXPECT_NE(a.port(), b.port());
  EXPECT_EQ(a.base_url(), "http://127.0.0.1:" + std::to_string(a.port()));
}

struct FramingCase {
  const char* name;
  bool chunked;
  bool close_delimited;
  const char* expected_framing_header;
};

TEST(ScriptServerTest, ServesStatusHeadersAndBodyInEveryFraming) {
  const std::vector<FramingCase> cases = {
      {"chunked", true, false, "Transfer-Encoding"},
      {"content length", false, false, "Content-Length"},
      {"close delimited", false, true, "Connection"},
  };
  for (const FramingCase& c : cases) {
    ScriptServer server;
    ScriptedResponse response;
    response.status = 201;
    response.headers = {{"X-Scripted", "yes"}, {"Content-Type", "text/plain"}};
    // The empty piece is the edge case: in chunked framing a chunk of size zero ends the body, so
    // writing it as one would cut the body off after "hello ".
    response.pieces = {"hello ", "", "scripted ", "world"};
    response.chunked = c.chunked;
    response.close_delimited = c.close_delimited;
    server.add(response);

    const Reply reply = fetch(server.base_url() + "/anything");
    EXPECT_EQ(reply.code, CURLE_OK) << c.name;
    EXPECT_EQ(reply.status, 201) << c.name;
    EXPECT_EQ(reply.header("X-Scripted"), "yes") << c.name;
    EXPECT_NE(reply.header(c.expected_framing_header), "") << c.name;
    EXPECT_EQ(reply.body, "hello scripted world") << c.name;
  }
}

TEST(ScriptServerTest, PiecesArriveSeparatelyAtTheChosenBoundaries) {
  ScriptServer server;
  ScriptedResponse response;
  response.pieces = {"aaa", "bbbb", "c"};
  response.piece_delay = 150ms;
  // With a Content-Length the bytes after the head are the body alone, with no chunk sizes between
  // the pieces to disturb the comparison.
  response.chunked = false;
  server.add(response);

  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  client.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");

  std::string head;
  // The head can arrive in several reads, so they are joined until the blank line shows up.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const std::string part = client.receive_some();
    ASSERT_FALSE(part.empty());
    head += part;
  }
  const auto head_end = head.find("\r\n\r\n") + 4;
  // The length is the sum of the pieces: 3 + 4 + 1 = 8.
  EXPECT_NE(head.find("Content-Length: 8\r\n"), std::string::npos);
  std::vector<std::string> arrivals;
  std::vector<Clock::time_point> times;
  // The last read of the head may already hold the first piece. It counts as the first arrival, or
  // the loop below would wait for a third piece that never comes.
  if (head.size() > head_end) {
    arrivals.push_back(head.substr(head_end));
    times.push_back(Clock::now());
  }
  while (arrivals.size() < 3) {
    const std::string part = client.receive_some();
    ASSERT_FALSE(part.empty());
    arrivals.push_back(part);
    times.push_back(Clock::now());
  }
  EXPECT_EQ(arrivals, (std::vector<std::string>{"aaa", "bbbb", "c"}));
  // The delay separates the pieces: each one had to be waited for.
  EXPECT_GE(times[2] - times[1], 100ms);
}

TEST(ScriptServerTest, CurlSeesAnSseStreamSplitAtRandomBoundaries) {
  const std::string stream =
      "event: message_start\ndata: {\"type\":\"message_start\"}\n\n"
      "event: content_block_delta\ndata: {\"text\":\"h\xC3\xA9llo\"}\n\n"
      "event: message_stop\ndata: {}\n\n";
  ScriptServer server;
  ScriptedResponse response = sse_response(stream, random_splits(stream.size(), 6, 11));
  response.path = "/v1/messages";
  // The pause keeps neighbouring pieces from merging in one read, which the comparison of received
  // with pieces depends on.
  response.piece_delay = 80ms;
  server.add(response);

  // The request carries a query while the scripted path has none, so the match must look at the
  // path alone.
  const Reply reply = fetch(server.base_url() + "/v1/messages?beta=1", {"POST", "{}", false, {}});
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(reply.header("Cache-Control"), "no-cache");
  EXPECT_EQ(reply.body, stream);
  EXPECT_EQ(reply.received, response.pieces);
}

TEST(ScriptServerTest, RecordsEveryRequestWithItsBody) {
  ScriptServer server;
  // One scripted answer with no path, method or count serves all three requests.
  server.add(json_response(200, "{}"));

  fetch(server.base_url() + "/a?x=1", {"GET", "", false, {"X-Trace: one"}});
  fetch(server.base_url() + "/b", {"POST", "{\"sized\":true}", false, {"Content-Type: application/json"}});
  fetch(server.base_url() + "/c", {"POST", "a chunked request body", true, {}});

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/a?x=1");
  EXPECT_EQ(requests[0].path(), "/a");
  // The header was sent as "X-Trace", so this also checks that the lookup ignores case.
  EXPECT_EQ(requests[0].header("x-trace"), "one");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].body, "{\"sized\":true}");
  EXPECT_EQ(requests[2].header("Transfer-Encoding"), "chunked");
  // The body left in chunks of at most 5 bytes; the record must hold it joined, without chunk
  // sizes.
  EXPECT_EQ(requests[2].body, "a chunked request body");
}

TEST(ScriptServerTest, AnswersInScriptOrderAndUsesUpTimes) {
  ScriptServer server;
  ScriptedResponse first = json_response(200, "first");
  first.path = "/a";
  first.times = 2;
  ScriptedResponse post_only = json_response(200, "post");
  post_only.method = "POST";
  ScriptedResponse fallback = json_response(200, "fallback");
  fallback.path = "/a";
  server.add(first);
  server.add(post_only);
  server.add(fallback);

  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) bodies.push_back(fetch(server.base_url() + "/a").body);
  // The first two GETs use up the first answer. The next two pass over it and over the POST-only
  // one, and reach the fallback.
  EXPECT_EQ(bodies, (std::vector<std::string>{"first", "first", "fallback", "fallback"}));
  // For a POST the first answer is spent, and the POST-only one stands before the fallback, which
  // would match too.
  EXPECT_EQ(fetch(server.base_url() + "/a", {"POST", "x", false, {}}).body, "post");
}

TEST(ScriptServerTest, UnmatchedRequestsGet404AndAreStillRecorded) {
  ScriptServer server;
  ScriptedResponse only = json_response(200, "{}");
  only.path = "/known";
  server.add(only);

  const Reply reply = fetch(server.base_url() + "/unknown");
  // libcurl counts a 404 as a completed transfer unless told otherwise, so only the status shows
  // the miss.
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "no scripted response");
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/unknown");
}

TEST(ScriptServerTest, HandlerAnswersFromTheRequest) {
  ScriptServer server;
  ScriptedResponse echo;
  echo.path = "/echo";
  echo.handler = [](const RecordedRequest& request) {
    return json_response(202, "{\"got\":\"" + request.body + "\"}");
  };
  server.add(echo);
  const Reply reply = fetch(server.base_url() + "/echo", {"POST", "ping", false, {}});
  EXPECT_EQ(reply.status, 202);
  EXPECT_EQ(reply.body, "{\"got\":\"ping\"}");
}

TEST(ScriptServerTest, CloseAfterLeavesTheClientWithAnIncompleteBody) {
  for (const bool chunked : {true, false}) {
    ScriptServer server;
    ScriptedResponse response = sse_response("data: one\n\ndata: tw", {11});
    response.chunked = chunked;
    response.close_after = true;
    server.add(response);

    const Reply reply = fetch(server.base_url() + "/");
    // libcurl reports an error when a chunked body lacks its final zero-size chunk, or when a
    // sized one stops short of its Content-Length. The bytes that did arrive were already handed
    // to on_body, so the body can still be compared.
    EXPECT_NE(reply.code, CURLE_OK) << (chunked ? "chunked" : "content length");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "data: one\n\ndata: tw");
  }
}

TEST(ScriptServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  ScriptServer server;
  server.add(sse_response("data: a\n\n", {2}));
  CURL* curl = curl_easy_init();
  const Reply first = perform(curl, server.base_url() + "/one");
  // The POST in the middle matters: body bytes left unread on the connection would be taken for
  // the start of the third request.
  const Reply second = perform(curl, server.base_url() + "/two", {"POST", "body", false, {}});
  const Reply third = perform(curl, server.base_url() + "/three");
  curl_easy_cleanup(curl);
  EXPECT_EQ(first.new_connections, 1);
  EXPECT_EQ(second.new_connections, 0);
  EXPECT_EQ(third.new_connections, 0);
  EXPECT_EQ(third.body, "data: a\n\n");
  ASSERT_EQ(server.request_count(), 3u);
  EXPECT_EQ(server.requests()[1].body, "body");
}

TEST(ScriptServerTest, ServesTwoClientsAtOnce) {
  // Each answer waits until both requests are in: a server handling one
  // connection at a time would make the first give up alone.
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
  // Declared after the mutex, the condition variable and the counter, so it is destroyed before
  // them and the handler's references stay valid for as long as the server exists.
  ScriptServer server;
  ScriptedResponse meet;
  meet.handler = [&](const RecordedRequest&) {
    std::unique_lock lock(mutex);
    ++count;
    arrived.notify_all();
    // Waiting gives up the lock, which lets the second handler in to raise the count. The 10
    // seconds are shorter than the client's 20, so a lone request gets the answer "alone" and not
    // a time-out.
    const bool met = arrived.wait_for(lock, 10s, [&] { return count >= 2; });
    return json_response(200, met ? "met" : "alone");
  };
  server.add(meet);

  Reply a;
  Reply b;
  std::thread first([&] { a = fetch(server.base_url() + "/a"); });
  std::thread second([&] { b = fetch(server.base_url() + "/b"); });
  // Each thread writes only its own Reply, and both are joined before the results are read.
  first.join();
  second.join();
  EXPECT_EQ(a.body, "met");
  EXPECT_EQ(b.body, "met");
}

TEST(ScriptServerTest, ContinuesAfterExpect100) {
  ScriptServer server;
  server.add(json_response(200, "ok"));
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  client.send("POST /up HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // The body is held back until this interim answer arrives, as a client that sends Expect would
  // do.
  EXPECT_EQ(client.receive_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("body");
  // send returns before the server has read the bytes, so the test waits for the record before
  // looking at it.
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  EXPECT_EQ(server.requests()[0].body, "body");
}

TEST(ScriptServerTest, MalformedRequestGets400) {
  ScriptServer server;
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  client.send("nonsense\r\n\r\n");
  const std::string answer = client.receive_all();
  // rfind with position 0 matches only at the start, so this tests a prefix.
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ScriptServerTest, StopsWhileClientsAreConnectedAndWaiting) {
  // The delays are far longer than the test's time-out: a stop that did not
  // cut them short would hang the test at the closing brace instead of
  // letting it return.
  ScriptServer server;
  ScriptedResponse slow = sse_response("data: x\n\n");
  slow.path = "/slow";
  slow.delay_before_headers = std::chrono::hours(1);
  server.add(slow);
  ScriptedResponse trickle = sse_response("data: a\n\ndata: b\n\n", {10});
  trickle.path = "/trickle";
  trickle.piece_delay = std::chrono::hours(1);
  server.add(trickle);

  RawClient idle(server.port());
  RawClient waiting(server.port());
  RawClient reading(server.port());
  ASSERT_TRUE(idle.connected() && waiting.connected() && reading.connected());
  waiting.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  reading.send("GET /trickle HTTP/1.1\r\nHost: x\r\n\r\n");
  // Only two requests are awaited because the idle client never sends one.
  ASSERT_TRUE(server.wait_for_requests(2, 60s));
  // Some bytes received mean that this answer has begun, unlike the one for /slow, which is still
  // waiting before its headers.
  EXPECT_FALSE(reading.receive_some().empty());
}

TEST(ScriptServerTest, HeldDelaysLastUntilReleased) {
  ScriptServer server;
  ScriptedResponse held = sse_response("data: a\n\ndata: b\n\n", {9});
  held.delay_before_headers = kHold;
  held.piece_delay = kHold;
  server.add(held);
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  // Asking for a close lets receive_all end with the answer instead of running into its time-out.
  client.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(server.wait_for_requests(1, 60s));
  EXPECT_EQ(client.receive_now(), "");  // still held
  // One release has to end both holds, the one before the headers and the one between the pieces;
  // the second event would be missing otherwise.
  server.release();
  const std::string answer = client.receive_all();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  // The events are looked for one by one, so framing bytes between the two pieces do not matter.
  EXPECT_NE(answer.find("data: a\n\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("data: b\n\n"), std::string::npos) << answer;
}

}  // namespace
}  // namespace vessarin::testing
