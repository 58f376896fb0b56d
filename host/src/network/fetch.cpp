#include "network/fetch.h"

#include <curl/curl.h>
#include <unicode/ustring.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <climits>
#include <memory>

#include "network/response_body.h"
#include "text/ascii.h"
#include "text/base64.h"
#include "text/encoding.h"
#include "text/utf8.h"
#include "url/url.h"

namespace vorlane {

const char* const kClientBuildFailedText = "Failed to build the HTTP client";

// The most a compressed body may decode to. No real answer comes near it;
// past it, a small body that unpacks to gigabytes would take all memory.
constexpr std::size_t kMaxDecodedBodySize = std::size_t{256} << 20;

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

// What an HTTP header value may carry: no control byte but tab.
bool valid_header_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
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

bool is_blank(std::string_view value) {
  return !value.empty() && value.find_first_not_of(" \t") == std::string_view::npos;
}

// The request's header lines as libcurl's list takes them, one header each.
// libcurl sends "Name;" as an empty header, but takes a line whose value is
// only blanks for the removal of that header. Such a line goes out when it is
// joined, after a line break, to another line of the same entry, which libcurl
// passes on verbatim. libcurl only sees the first name of an entry, so each
// joined name is also removed on its own, which keeps libcurl from adding a
// header of that name itself; a removal is never sent.
std::vector<std::string> header_entries(const std::vector<Header>& headers) {
  std::vector<std::string> entries, blank;
  std::optional<std::size_t> carrier;  // the last entry with a value
  for (const auto& h : headers) {
    if (h.value.empty()) {
      entries.push_back(h.name + ";");
    } else if (is_blank(h.value)) {
      blank.push_back(h.name + ": " + h.value);
    } else {
      carrier = entries.size();
      entries.push_back(h.name + ": " + h.value);
    }
  }
  if (blank.empty()) return entries;
  if (!carrier) {
    // Only blank and empty values: the empty ones are written out as lines
    // too, and the first line carries the rest.
    for (auto& entry : entries) {
      entry.back() = ':';
      blank.push_back(std::move(entry));
    }
    // A single blank line has nothing to be joined to; it goes out empty.
    if (blank.size() == 1) return {blank.front().substr(0, blank.front().find(':')) + ";"};
    entries = {std::move(blank.front())};
    blank.erase(blank.begin());
    carrier = 0;
  }
  for (const auto& line : blank) {
    entries[*carrier] += "\r\n" + line;
    entries.push_back(line.substr(0, line.find(':') + 1));
  }
  return entries;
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
  bool stop_at_head = false;  // HEAD: nothing follows the head
  std::function<void(Exchange&)> on_head;

  bool redirect = false;      // the response is a redirection that will be followed
  std::optional<url::Url> location;
  bool unsupported = false;   // the body is not wanted
  bool gzip = false;
  std::string body;

  z_stream zs{};
  bool z_ready = false;
  bool z_done = false;
  bool z_input = false;
  std::optional<std::string> decode_error;
  bool too_large = false;  // the decoded body went past kMaxDecodedBodySize
  bool stopped = false;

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

std::string_view trim_http_white(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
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
      if (ex.on_head) ex.on_head(ex);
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
    return length;
  }
  ex.body.append(data, length);
  return length;
}

const Header* first_header(const std::vector<Header>& lines, std::string_view name) {
  for (const auto& h : lines)
    if (ascii_iequals(h.name, name)) return &h;
  return nullptr;
}

bool is_redirect_status(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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
      case ProxyMode::None:
        return std::nullopt;
      case ProxyMode::Explicit:
        return target.scheme == "https" ? https : http;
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

}  // namespace

std::string unicode_upper(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_length = 0;
  u_strFromUTF8(nullptr, 0, &wide_length, valid.data(), static_cast<int32_t>(valid.size()), &status);
  std::u16string wide(static_cast<std::size_t>(wide_length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(wide.data()), wide_length, nullptr, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  std::u16string upper(wide.size() * 3 + 1, u'\0');
  status = U_ZERO_ERROR;
  const int32_t n = u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
                                 reinterpret_cast<const UChar*>(wide.data()), wide_length, "", &status);
  if (U_FAILURE(status)) return valid;
  std::string out(static_cast<std::size_t>(n) * 3 + 1, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, reinterpret_cast<const UChar*>(upper.data()), n,
              &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
  return out;
}

bool is_visible_header_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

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
  return JsonText{surround("{\"body\":", std::move(response.body.text), out.take())};
}

FetchResult network_fetch(const FetchRequest& request, const SystemProxyContext& context) {
  // 1. The method, before anything else.
  std::string method = unicode_upper(request.method);
  static const std::array<std::string_view, 6> methods = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH"};
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) return failure("Invalid method");

  // 2-3. The proxy choice.
  ProxyChoice proxy;
  if (request.enable_proxy && !request.proxy_url.empty()) {
    auto for_http = parse_proxy_address(request.proxy_url);
    auto for_https = parse_proxy_address(request.proxy_url);
    if (!for_http || !for_https) return failure("Failed to set proxy url");
    proxy.mode = ProxyMode::Explicit;
    proxy.http = std::move(*for_http);
    proxy.https = std::move(*for_https);
  } else if (request.enable_proxy) {
    proxy.mode = ProxyMode::System;
    proxy.system = read_system_proxies(context);
    proxy.bypass = NoProxy::from_environment(context.env);
  }

  // 4. The client.
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return failure(kClientBuildFailedText);

  // 5. The request; its first problem fails it when it is sent.
  std::optional<std::string> problem;
  auto parsed = url::parse(request.url);
  url::Url current;
  std::vector<Header> headers;
  if (!parsed) {
    problem = client_error(ErrorKind::Builder, nullptr, url::error_text(parsed.error));
  } else {
    current = std::move(*parsed.url);
    // Credentials in the URL become a basic authorization.
    if (!current.username.empty() || !current.password.empty()) {
      const std::string user = utf8_lossy(url::percent_decode(current.username));
      const std::string password = utf8_lossy(url::percent_decode(current.password));
      headers.push_back({"authorization", "Basic " + base64_encode(user + ":" + password)});
      current.username.clear();
      current.password.clear();
    }
  }
  for (const auto& [name, value] : request.headers) {
    if (!problem && !is_http_token(name)) problem = client_error(ErrorKind::Builder, nullptr, "invalid HTTP header name");
    if (!problem && !valid_header_value(value))
      problem = client_error(ErrorKind::Builder, nullptr, "failed to parse header value");
    headers.push_back({name, value});
  }
  std::optional<std::string> body;
  if (method != "GET") body = request.body;

  // 6. Send, following redirections.
  if (problem) return failure(*problem);
  if (!current.host || (current.scheme != "http" && current.scheme != "https")) {
    const std::string href = current.href();
    return failure(client_error(ErrorKind::Builder, &href, "URL scheme is not allowed"));
  }
  std::vector<std::string> visited;
  for (;;) {
    const std::string href = current.href();
    const std::string target = current.href(true);
    CURL* c = curl.get();
    curl_easy_reset(c);  // keeps the connections of this call
    char error_buffer[CURL_ERROR_SIZE] = {0};
    Exchange ex;
    const std::string& response_type = request.response_type;
    ex.on_head = [&](Exchange& e) {
      if (is_redirect_status(e.status)) {
        const Header* location = first_header(e.lines, "location");
        if (location != nullptr && is_valid_utf8(location->value)) {
          auto next = url::parse(location->value, &current);
          if (next) {
            e.redirect = true;
            e.location = std::move(*next.url);
            return;
          }
        }
      }
      e.unsupported = response_type != "binary" && response_type != "json" && response_type != "text";
      bool gzip = false;
      for (const auto& h : e.lines)
        if ((ascii_iequals(h.name, "content-encoding") || ascii_iequals(h.name, "transfer-encoding")) && h.value == "gzip") gzip = true;
      const Header* length = first_header(e.lines, "content-length");
      if (gzip && length != nullptr && length->value == "0") gzip = false;
      if (gzip) {
        remove_headers(e.lines, {"content-encoding", "content-length"});
        e.gzip = true;
      } else if (length != nullptr && !e.unsupported) {
        // Room for the announced body at once, within reason, and for the
        // JSON reader, which reads a little past the end.
        constexpr std::uint64_t kMaxReserve = 64 << 20;
        constexpr std::size_t kReadPadding = 64;
        std::uint64_t announced = 0;
        const char* const last = length->value.data() + length->value.size();
        const auto [end, ec] = std::from_chars(length->value.data(), last, announced);
        if (ec == std::errc() && end == last && announced <= kMaxReserve)
          e.body.reserve(static_cast<std::size_t>(announced) + kReadPadding);
      }
    };

    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // No time limit: libcurl has no "never" for connecting, so the longest wait it takes.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));

    // The proxy for this target; the environment is never consulted by libcurl itself.
    const auto via = proxy.for_target(current);
    std::string proxy_address;
    CurlList proxy_headers;
    if (via) {
      proxy_address = (via->kind == ProxyKind::Https ? "https://" : "http://") + via->authority;
      curl_easy_setopt(c, CURLOPT_PROXY, proxy_address.c_str());
      curl_easy_setopt(c, CURLOPT_NOPROXY, "");
      const bool tunnel = current.scheme == "https";
      if (via->authorization && (tunnel || !has_header(headers, "proxy-authorization")))
        proxy_headers.add("Proxy-Authorization: " + *via->authorization);
      curl_easy_setopt(c, CURLOPT_PROXYHEADER, proxy_headers.list);
    } else {
      curl_easy_setopt(c, CURLOPT_PROXY, "");
    }

    // The method and the body.
    // A HEAD request is sent like one with a body; its transfer ends with the
    // head, since libcurl would wait for the body that the head announces.
    if (method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    ex.stop_at_head = method == "HEAD";
    if (body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    }
    if (method != "GET" && method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());

    CurlList header_lines;
    std::vector<Header> sent = headers;
    if (!has_header(headers, "accept")) sent.push_back({"Accept", "*/*"});
    if (!has_header(headers, "accept-encoding") && !has_header(headers, "range")) sent.push_back({"Accept-Encoding", "gzip"});
    for (const std::string& entry : header_entries(sent)) header_lines.add(entry);
    // libcurl's own additions that this client does not make.
    if (!has_header(headers, "content-type")) header_lines.add("Content-Type:");
    if (!has_header(headers, "expect")) header_lines.add("Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_lines.list);

    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_WRITE_ERROR && ex.stop_at_head && ex.head_done) rc = CURLE_OK;
    const std::string cause = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc);
    if (rc != CURLE_OK) {
      if (ex.too_large) {
        return failure(client_error(ErrorKind::Decode, &href,
                                    "the decoded body is larger than " + std::to_string(kMaxDecodedBodySize) + " bytes"));
      }
      if (ex.decode_error) return failure(client_error(ErrorKind::Decode, nullptr, *ex.decode_error));
      if (ex.unsupported && ex.stopped) return failure("Unsupported response type");
      if (rc == CURLE_URL_MALFORMAT) return failure(client_error(ErrorKind::Builder, &href, cause));
      if (ex.head_done && !ex.redirect) return failure(client_error(ErrorKind::Body, nullptr, cause));
      return failure(client_error(ErrorKind::Request, &href, cause));
    }
    if (!ex.head_done) return failure(client_error(ErrorKind::Request, &href, "no response head"));

    if (ex.redirect) {
      visited.push_back(href);
      if (visited.size() >= 10) return failure(client_error(ErrorKind::Redirect, &href, "too many redirects"));
      url::Url next = std::move(*ex.location);
      // Credentials in a Location are neither used nor shown.
      next.username.clear();
      next.password.clear();
      if (next.scheme != "http" && next.scheme != "https") {
        const std::string next_href = next.href();
        return failure(client_error(ErrorKind::Redirect, &next_href, "URL scheme is not allowed"));
      }
      if (ex.status == 301 || ex.status == 302 || ex.status == 303) {
        body.reset();
        remove_headers(headers, {"transfer-encoding", "content-encoding", "content-type", "content-length"});
        if (method != "GET" && method != "HEAD") method = "GET";
      }
      if (next.host_text() != current.host_text() || next.port_or_default() != current.port_or_default())
        remove_headers(headers, {"authorization", "cookie", "cookie2", "proxy-authorization", "www-authenticate"});
      current = std::move(next);
      continue;
    }

    // 7-8. Status and headers.
    Response response;
    response.status = static_cast<std::uint16_t>(ex.status);
    for (const auto& h : ex.lines) {
      if (!is_visible_header_value(h.value)) continue;
      response.headers[ascii_lower(h.name)].push_back(h.value);
    }
    // 9-10. The body by the response type.
    if (ex.unsupported) return failure("Unsupported response type");
    if (ex.gzip && ex.z_input && !ex.z_done)
      return failure(client_error(ErrorKind::Decode, nullptr, "unexpected end of gzip data"));
    if (request.response_type == "binary") {
      response.body = body_bytes(ex.body);
    } else if (request.response_type == "json") {
      std::string error;
      auto document = json_object_text(std::move(ex.body), error);
      if (!document) return failure(client_error(ErrorKind::Decode, nullptr, error));
      response.body = std::move(*document);
    } else {
      std::string label = "utf-8";
      const Header* type = first_header(ex.lines, "content-type");
      if (type != nullptr && is_visible_header_value(type->value))
        if (auto charset = mime_charset(type->value)) label = std::move(*charset);
      const std::string text = decode_text(ex.body, label);
      JsonWriter out(text.size() + 2);
      out.string(text);
      response.body = JsonText{out.take()};
    }
    FetchResult result;
    result.response = std::move(response);
    return result;
  }
}

}  // namespace vorlane
