#include "network/fetch.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>

#include "network/response_body.h"
#include "network/streamed_json.h"
#include "network/trust_store.h"
#include "text/ascii.h"
#include "text/base64.h"
#include "text/encoding.h"
#include "text/unicode_case.h"
#include "text/utf8.h"
#include "url/url.h"

namespace vorlane {

const char* const kClientBuildFailedText = "Failed to build the HTTP client";

// The most a compressed body may decode to. No real answer comes near it;
// past it, a small body that unpacks to gigabytes would take all memory.
constexpr std::size_t kMaxDecodedBodySize = std::size_t{256} << 20;
constexpr long kReceiveBufferSize = 512L << 10;

namespace {

using Json = nlohmann::json;

// The HTTP client's error text: phrase, the URL concerned, the cause.
enum class ErrorKind { Builder, Request, Redirect, Body, Decode };

std::string client_error(ErrorKind kind, const std::string* url, std::string_view cause) {
  std::string text;
  switch (kind) {
    case ErrorKind::Builder: text = "builder error"; break;
    case ErrorKind::Request: text = "error sending request"; break;
    case ErrorKind::Redirect: text = "error following redirect"; break;
    case ErrorKind::Body: text = "request or response body error"; break;
    case ErrorKind::Decode: text = "error decoding response body"; break;
  }
  if (url != nullptr) text += " for url (" + *url + ")";
  if (!cause.empty()) {
    text += ": ";
    text += cause;
  }
  return text;
}

FetchResult failure(std::string text) {
  FetchResult r;
  r.error = std::move(text);
  return r;
}

struct Header {
  std::string name;
  std::string value;
};

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (ascii_iequals(h.name, name)) return true;
  return false;
}

void remove_headers(std::vector<Header>& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const Header& h) {
    for (const auto name : names)
      if (ascii_iequals(h.name, name)) return true;
    return false;
  });
}

// The request's header lines as libcurl's list takes them, one header each.
// libcurl takes "Name:" with nothing but blanks after it for the removal of
// that header, so an empty or blank value goes as "Name;", which libcurl
// sends as "Name:". HTTP does not count the blanks around a value as part of
// it, so the value that arrives is the same.
std::vector<std::string> header_entries(const std::vector<Header>& headers) {
  std::vector<std::string> entries;
  entries.reserve(headers.size());
  for (const auto& h : headers) {
    const bool blank = h.value.find_first_not_of(" \t") == std::string::npos;
    entries.push_back(blank ? h.name + ";" : h.name + ": " + h.value);
  }
  return entries;
}

const Header* first_header(const std::vector<Header>& lines, std::string_view name) {
  for (const auto& h : lines)
    if (ascii_iequals(h.name, name)) return &h;
  return nullptr;
}

bool is_redirect_status(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct CurlList {
  curl_slist* list = nullptr;
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
  ~CurlList() { curl_slist_free_all(list); }
};

// One request and its response, as the callbacks see them.
struct Exchange {
  unsigned status = 0;
  std::vector<Header> lines;
  bool head_done = false;
  bool stop_at_head = false;       // HEAD: nothing follows the head
  const url::Url* base = nullptr;  // the URL asked, against which a Location reads
  const std::string* response_type = nullptr;

  bool redirect = false;  // the response is a redirection that will be followed
  std::optional<url::Url> location;
  bool unsupported = false;  // the body is not wanted
  bool gzip = false;
  std::string body;
  std::unique_ptr<StreamedJson> streamed;  // a "json" body read as it comes

  z_stream zs{};
  bool z_ready = false;
  bool z_done = false;
  bool z_input = false;
  std::optional<std::string> decode_error;
  bool too_large = false;  // the decoded body went past kMaxDecodedBodySize
  bool stopped = false;

  // Progress, for the stall limit: whether the connection stands, and when
  // a byte last came or went.
  std::chrono::milliseconds stall_limit{0};
  bool connected = false;
  bool stalled = false;
  std::chrono::steady_clock::time_point last_progress;
  curl_off_t received = 0, sent = 0;

  void progressed() { last_progress = std::chrono::steady_clock::now(); }

  ~Exchange() {
    if (z_ready) inflateEnd(&zs);
  }

  bool inflate_chunk(const char* data, std::size_t size) {
    if (z_done) return true;  // data after the gzip member is ignored
    if (!z_ready) {
      if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        decode_error = "cannot start the gzip decoder";
        return false;
      }
      z_ready = true;
    }
    z_input = z_input || size > 0;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = static_cast<uInt>(size);
    std::array<char, 65536> out;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      const std::size_t produced = out.size() - zs.avail_out;
      if (produced > kMaxDecodedBodySize - body.size()) {
        too_large = true;
        return false;
      }
      body.append(out.data(), produced);
      if (rc == Z_STREAM_END) {
        z_done = true;
        return true;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        decode_error = std::string("invalid gzip data") + (zs.msg != nullptr ? std::string(": ") + zs.msg : "");
        return false;
      }
      if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
    } while (zs.avail_in > 0 || zs.avail_out == 0);
    return true;
  }
};

// What the head decides before the body comes: a redirection to follow, or
// how the body is taken.
bool take_redirect(Exchange& e) {
  if (!is_redirect_status(e.status)) return false;
  const Header* location = first_header(e.lines, "location");
  if (location == nullptr || !is_valid_utf8(location->value)) return false;
  auto next = url::parse(location->value, e.base);
  if (!next) return false;
  e.redirect = true;
  e.location = std::move(*next.url);
  return true;
}

// Room for the announced body at once, and for the JSON reader, which
// reads a little past the end. A text is escaped in the same
// memory: room for a quarter more, which covers the quotation marks of most
// JSON and all but a few texts; memory never written costs nothing.
void reserve_announced_body(Exchange& e, std::size_t size) {
  constexpr std::size_t kReadPadding = 64, kTextRoom = 8192;
  e.body.reserve(*e.response_type == "text" ? size + size / 4 + kTextRoom : size + kReadPadding);
}

// The length that a Content-Length header announces, up to a reasonable size.
std::optional<std::size_t> announced_length(const Header& length) {
  constexpr std::uint64_t kMaxAnnounced = 64 << 20;
  std::uint64_t announced = 0;
  const char* const last = length.value.data() + length.value.size();
  const auto [end, ec] = std::from_chars(length.value.data(), last, announced);
  if (ec != std::errc() || end != last || announced > kMaxAnnounced) return std::nullopt;
  return static_cast<std::size_t>(announced);
}

void read_head(Exchange& e) {
  if (take_redirect(e)) return;
  const std::string& response_type = *e.response_type;
  e.unsupported = response_type != "binary" && response_type != "json" && response_type != "text";
  bool gzip = false;
  for (const auto& h : e.lines)
    if ((ascii_iequals(h.name, "content-encoding") || ascii_iequals(h.name, "transfer-encoding")) && h.value == "gzip")
      gzip = true;
  const Header* length = first_header(e.lines, "content-length");
  if (gzip && length != nullptr && length->value == "0") gzip = false;
  std::optional<std::size_t> announced;
  if (gzip) {
    remove_headers(e.lines, {"content-encoding", "content-length"});
    e.gzip = true;
  } else if (length != nullptr && !e.unsupported) {
    announced = announced_length(*length);
    if (announced) reserve_announced_body(e, *announced);
  }
  // A body of the announced length stays where its room was reserved.
  if (response_type == "json") e.streamed = std::make_unique<StreamedJson>(announced, announced.has_value());
}

std::string_view trim_http_white(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.progressed();
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    ex.lines.clear();
    ex.head_done = false;
    ex.status = 0;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i)
        if (line[i] >= '0' && line[i] <= '9') ex.status = ex.status * 10 + static_cast<unsigned>(line[i] - '0');
    }
    return length;
  }
  if (ex.head_done) return length;  // trailers
  if (line.empty()) {
    if (ex.status >= 200) {
      ex.head_done = true;
      read_head(ex);
      if (ex.stop_at_head) return CURL_WRITEFUNC_ERROR;
    }
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !ex.lines.empty()) {
    ex.lines.back().value += " ";
    ex.lines.back().value += trim_http_white(line);
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  ex.lines.push_back({std::string(line.substr(0, colon)), std::string(trim_http_white(line.substr(colon + 1)))});
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.progressed();
  const std::size_t length = size * count;
  if (ex.redirect) return length;
  if (ex.unsupported) {
    ex.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (ex.gzip) {
    if (!ex.inflate_chunk(data, length)) {
      ex.stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } else {
    if (ex.streamed) ex.streamed->before_append(ex.body, length);
    ex.body.append(data, length);
  }
  if (ex.streamed) ex.streamed->feed(ex.body);
  return length;
}

// The connection stands (a proxy's tunnel and TLS included): from here on
// the stall limit counts.
int on_connected(void* user, char*, char*, int, int) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.connected = true;
  ex.progressed();
  return CURL_PREREQFUNC_OK;
}

// Called about once a second while nothing moves: ends a transfer that has
// neither sent nor received a byte for the stall limit.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& ex = *static_cast<Exchange*>(user);
  if (!ex.connected) return 0;  // the connect limit's time
  if (received != ex.received || sent != ex.sent) {
    ex.received = received;
    ex.sent = sent;
    ex.progressed();
    return 0;
  }
  if (std::chrono::steady_clock::now() - ex.last_progress < ex.stall_limit) return 0;
  ex.stalled = true;
  return 1;
}

// "30 s", "1.5 s".
std::string seconds_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

enum class ProxyMode { None, Explicit, System };

struct ProxyChoice {
  ProxyMode mode = ProxyMode::None;
  ProxyEntry http;
  ProxyEntry https;
  SystemProxyEntries system;
  NoProxy bypass = NoProxy::from_text("");

  // The proxy for one target, or nothing to go direct.
  std::optional<ProxyEntry> for_target(const url::Url& target) const {
    switch (mode) {
      case ProxyMode::None: return std::nullopt;
      case ProxyMode::Explicit: return target.scheme == "https" ? https : http;
      case ProxyMode::System: {
        if (bypass.contains(target.host_text())) return std::nullopt;
        const auto it = system.find(target.scheme);
        if (it == system.end()) return std::nullopt;
        return it->second;
      }
    }
    return std::nullopt;
  }
};

void global_init() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// The request as it goes out, changed by each redirection followed.
struct Outgoing {
  std::string method;  // upper-case, one of the six
  url::Url url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // none for GET, and after a 301, 302 or 303
};

// The method upper-cased, when it is one of the six.
std::optional<std::string> checked_method(std::string_view method) {
  std::string upper = unicode_upper(method);
  static const std::array<std::string_view, 6> methods = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH"};
  if (std::find(methods.begin(), methods.end(), upper) == methods.end()) return std::nullopt;
  return upper;
}

// The proxy that the request asks for; nothing when its address does not parse.
std::optional<ProxyChoice> choose_proxy(const FetchRequest& request, const SystemProxyContext& context) {
  ProxyChoice proxy;
  if (request.enable_proxy && !request.proxy_url.empty()) {
    auto for_http = parse_proxy_address(request.proxy_url);
    auto for_https = parse_proxy_address(request.proxy_url);
    if (!for_http || !for_https) return std::nullopt;
    proxy.mode = ProxyMode::Explicit;
    proxy.http = std::move(*for_http);
    proxy.https = std::move(*for_https);
  } else if (request.enable_proxy) {
    proxy.mode = ProxyMode::System;
    proxy.system = read_system_proxies(context);
    proxy.bypass = NoProxy::from_environment(context.env);
  }
  return proxy;
}

// The URL, headers and body of the request. Its first problem is kept in
// `problem`; it fails the request when it is sent.
Outgoing build_request(const FetchRequest& request, std::string method, std::optional<std::string>& problem) {
  Outgoing out;
  out.method = std::move(method);
  auto parsed = url::parse(request.url);
  if (!parsed) {
    problem = client_error(ErrorKind::Builder, nullptr, url::error_text(parsed.error));
  } else {
    out.url = std::move(*parsed.url);
    // Credentials in the URL become a basic authorization.
    if (!out.url.username.empty() || !out.url.password.empty()) {
      const std::string user = url::percent_decode_lossy(out.url.username);
      const std::string password = url::percent_decode_lossy(out.url.password);
      out.headers.push_back({"authorization", "Basic " + base64_encode(user + ":" + password)});
      out.url.username.clear();
      out.url.password.clear();
    }
  }
  for (const auto& [name, value] : request.headers) {
    if (!problem && !is_http_token(name))
      problem = client_error(ErrorKind::Builder, nullptr, "invalid HTTP header name");
    if (!problem && !no_control_but_tab(value))
      problem = client_error(ErrorKind::Builder, nullptr, "failed to parse header value");
    out.headers.push_back({name, value});
  }
  if (out.method != "GET") out.body = request.body;
  return out;
}

// The options of one transfer, the same for every hop.
void set_transfer_options(CURL* c, const std::string& target, Exchange& ex, const FetchLimits& limits,
                          char* error_buffer) {
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  // libcurl's own low-speed limit reads an average over seconds, which a
  // slow body that keeps coming can fall below; the stall limit is ours.
  ex.stall_limit = limits.stall;
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &ex);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ex);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  // Large reads: a body of a megabyte comes in a few calls instead of some
  // sixty of libcurl's usual 16 KB.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
}

// The proxy for this hop; the environment is never consulted by libcurl
// itself. `address` and `proxy_headers` must outlive the transfer.
void set_proxy(CURL* c, const ProxyChoice& proxy, const Outgoing& out, std::string& address, CurlList& proxy_headers) {
  const auto via = proxy.for_target(out.url);
  if (!via) {
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    return;
  }
  address = (via->kind == ProxyKind::Https ? "https://" : "http://") + via->authority;
  // libcurl takes a proxy address without a port to mean port 1080.
  const std::size_t bracket = via->authority.rfind(']');
  const std::size_t colon = via->authority.rfind(':');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
    address += via->kind == ProxyKind::Https ? ":443" : ":80";
  }
  curl_easy_setopt(c, CURLOPT_PROXY, address.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  const bool tunnel = out.url.scheme == "https";
  if (via->authorization && (tunnel || !has_header(out.headers, "proxy-authorization")))
    proxy_headers.add("Proxy-Authorization: " + *via->authorization);
  curl_easy_setopt(c, CURLOPT_PROXYHEADER, proxy_headers.list);
}

// The method and the body. A HEAD request is sent like one with a body; its
// transfer ends with the head, since libcurl would wait for the body that
// the head announces.
void set_method_and_body(CURL* c, const Outgoing& out, Exchange& ex) {
  if (out.method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  ex.stop_at_head = out.method == "HEAD";
  if (out.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(out.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, out.body->data());
  }
  if (out.method != "GET" && out.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, out.method.c_str());
}

// The request's headers with the client's own additions; `lines` must
// outlive the transfer.
void set_headers(CURL* c, const Outgoing& out, CurlList& lines) {
  std::vector<Header> sent = out.headers;
  if (!has_header(out.headers, "accept")) sent.push_back({"Accept", "*/*"});
  if (!has_header(out.headers, "accept-encoding") && !has_header(out.headers, "range"))
    sent.push_back({"Accept-Encoding", "gzip"});
  for (const std::string& entry : header_entries(sent)) lines.add(entry);
  // libcurl's own additions that this client does not make.
  if (!has_header(out.headers, "content-type")) lines.add("Content-Type:");
  if (!has_header(out.headers, "expect")) lines.add("Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, lines.list);
}

// The failure text of a transfer that libcurl ended with an error.
std::string transfer_failure(CURLcode rc, const Exchange& ex, const std::string& href, const std::string& cause) {
  if (ex.too_large) {
    return client_error(ErrorKind::Decode, &href,
                        "the decoded body is larger than " + std::to_string(kMaxDecodedBodySize) + " bytes");
  }
  if (ex.decode_error) return client_error(ErrorKind::Decode, nullptr, *ex.decode_error);
  if (ex.unsupported && ex.stopped) return "Unsupported response type";
  if (rc == CURLE_URL_MALFORMAT) return client_error(ErrorKind::Builder, &href, cause);
  if (ex.head_done && !ex.redirect) return client_error(ErrorKind::Body, nullptr, cause);
  return client_error(ErrorKind::Request, &href, cause);
}

// Turns the request into the one for the Location of `ex`; nothing, or the
// failure text when the redirection cannot be followed.
std::optional<std::string> follow_redirect(Outgoing& out, Exchange& ex, std::vector<std::string>& visited,
                                           const std::string& href) {
  visited.push_back(href);
  if (visited.size() >= 10) return client_error(ErrorKind::Redirect, &href, "too many redirects");
  url::Url next = std::move(*ex.location);
  // Credentials in a Location are neither used nor shown.
  next.username.clear();
  next.password.clear();
  if (next.scheme != "http" && next.scheme != "https") {
    const std::string next_href = next.href();
    return client_error(ErrorKind::Redirect, &next_href, "URL scheme is not allowed");
  }
  if (ex.status == 301 || ex.status == 302 || ex.status == 303) {
    out.body.reset();
    remove_headers(out.headers, {"transfer-encoding", "content-encoding", "content-type", "content-length"});
    if (out.method != "GET" && out.method != "HEAD") out.method = "GET";
  }
  if (next.host_text() != out.url.host_text() || next.port_or_default() != out.url.port_or_default())
    remove_headers(out.headers, {"authorization", "cookie", "cookie2", "proxy-authorization", "www-authenticate"});
  out.url = std::move(next);
  return std::nullopt;
}

// The status and the headers that the page is given.
Response response_head(const Exchange& ex) {
  Response response;
  response.status = static_cast<std::uint16_t>(ex.status);
  for (const auto& h : ex.lines) {
    if (!only_tab_or_visible_ascii(h.value)) continue;
    response.headers[ascii_lower(h.name)].push_back(h.value);
  }
  return response;
}

// The body by the response type.
FetchResult with_body(Response response, Exchange& ex, const std::string& response_type) {
  if (ex.unsupported) return failure("Unsupported response type");
  if (ex.gzip && ex.z_input && !ex.z_done)
    return failure(client_error(ErrorKind::Decode, nullptr, "unexpected end of gzip data"));
  // The reply begins before the body, which is written after it at once:
  // the body is not moved to make room for it.
  constexpr std::string_view kBefore = "{\"body\":";
  if (response_type == "binary") {
    response.body = body_bytes(ex.body, kBefore);
  } else if (response_type == "json") {
    std::optional<JsonText> document;
    if (ex.streamed) document = ex.streamed->finish(ex.body, kBefore);
    if (!document) {
      std::string error;
      document = json_object_text(std::move(ex.body), error, kBefore);
      if (!document) return failure(client_error(ErrorKind::Decode, nullptr, error));
    }
    response.body = std::move(*document);
  } else {
    std::string label = "utf-8";
    const Header* type = first_header(ex.lines, "content-type");
    if (type != nullptr && only_tab_or_visible_ascii(type->value))
      if (auto charset = mime_charset(type->value)) label = std::move(*charset);
    response.body = json_string_text(decode_text(std::move(ex.body), label), kBefore);
  }
  FetchResult result;
  result.response = std::move(response);
  return result;
}

// The cause of a transfer's failure.
std::string failure_cause(CURLcode rc, const Exchange& ex, const FetchLimits& limits, const char* error_buffer) {
  if (rc == CURLE_ABORTED_BY_CALLBACK && ex.stalled) return "no data received for " + seconds_text(limits.stall);
  if (rc == CURLE_OPERATION_TIMEDOUT && !ex.connected)
    return "connection timed out after " + seconds_text(limits.connect);
  return error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc);
}

// Sends the request, following redirections, and reads the final response.
FetchResult send(CURL* c, Outgoing out, const ProxyChoice& proxy, const std::string& response_type,
                 const FetchLimits& limits) {
  std::vector<std::string> visited;
  for (;;) {
    const std::string href = out.url.href();
    const std::string target = out.url.href(true);
    curl_easy_reset(c);  // keeps the connections of this call
    char error_buffer[CURL_ERROR_SIZE] = {0};
    Exchange ex;
    ex.base = &out.url;
    ex.response_type = &response_type;
    set_transfer_options(c, target, ex, limits, error_buffer);
    const SharedX509Store trust = out.url.scheme == "https" ? use_shared_trust_store(c) : nullptr;
    std::string proxy_address;
    CurlList proxy_headers;
    set_proxy(c, proxy, out, proxy_address, proxy_headers);
    set_method_and_body(c, out, ex);
    CurlList header_lines;
    set_headers(c, out, header_lines);

    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_WRITE_ERROR && ex.stop_at_head && ex.head_done) rc = CURLE_OK;
    const std::string cause = failure_cause(rc, ex, limits, error_buffer);
    if (rc != CURLE_OK) return failure(transfer_failure(rc, ex, href, cause));
    if (!ex.head_done) return failure(client_error(ErrorKind::Request, &href, "no response head"));

    if (ex.redirect) {
      if (auto refused = follow_redirect(out, ex, visited, href)) return failure(std::move(*refused));
      continue;
    }
    return with_body(response_head(ex), ex, response_type);
  }
}

}  // namespace

JsonText serialize_response(Response response) {
  JsonWriter out;
  out.raw(",\"headers\":{");
  bool first_name = true;
  for (const auto& [name, values] : response.headers) {
    if (!first_name) out.raw(',');
    first_name = false;
    out.string(name);
    out.raw(":[");
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out.raw(',');
      out.string(values[i]);
    }
    out.raw(']');
  }
  out.raw("},\"status\":");
  out.unsigned_integer(response.status);
  out.raw('}');
  // The body is the largest part; it stays where it is.
  std::string text = std::move(response.body.text);
  text += out.take();
  return JsonText{std::move(text)};
}

FetchLimits fetch_limits() {
  FetchLimits limits;
#ifdef VORLANE_AUTOMATION
  const auto read = [](const char* name, std::chrono::milliseconds& limit) {
    const char* value = std::getenv(name);
    if (value == nullptr) return;
    long long ms = 0;
    const char* const end = value + std::char_traits<char>::length(value);
    const auto [last, ec] = std::from_chars(value, end, ms);
    if (ec == std::errc() && last == end && ms > 0) limit = std::chrono::milliseconds(ms);
  };
  read("VORLANE_TEST_CONNECT_LIMIT_MS", limits.connect);
  read("VORLANE_TEST_STALL_LIMIT_MS", limits.stall);
#endif
  return limits;
}

FetchResult network_fetch(const FetchRequest& request, const SystemProxyContext& context, const FetchLimits& limits) {
  // The method, before anything else.
  std::optional<std::string> method = checked_method(request.method);
  if (!method) return failure("Invalid method");
  const std::optional<ProxyChoice> proxy = choose_proxy(request, context);
  if (!proxy) return failure("Failed to set proxy url");

  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return failure(kClientBuildFailedText);

  std::optional<std::string> problem;
  Outgoing out = build_request(request, std::move(*method), problem);
  if (problem) return failure(*problem);
  if (!out.url.host || (out.url.scheme != "http" && out.url.scheme != "https")) {
    const std::string href = out.url.href();
    return failure(client_error(ErrorKind::Builder, &href, "URL scheme is not allowed"));
  }
  return send(curl.get(), std::move(out), *proxy, request.response_type, limits);
}

}  // namespace vorlane
