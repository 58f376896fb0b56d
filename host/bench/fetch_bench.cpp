// Serves a 1 MB JSON object on loopback and prints the median time of the
// network_fetch command, from the call to its finished reply text, for each
// response type, beside one bare libcurl transfer of the same body; then the
// same up to the script that hands the reply to the page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "main/allocator.h"
#include "main/command.h"
#include "network/commands.h"
#include "shell/bridge_messages.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string make_body() {
  std::string body = "{\"items\":[";
  for (int i = 0; body.size() < 1'000'000; ++i) {
    if (i > 0) body += ',';
    body += "{\"id\":\"" + std::to_string(1'000'000'000'000 + i) + "\",\"text\":\"media item number " +
            std::to_string(i) + " \\u00e9\",\"views\":" + std::to_string(i * 37) + ",\"ratio\":" + std::to_string(i) +
            ".25,\"sensitive\":false}";
  }
  return body + "]}";
}

// One response per connection, for as long as the program runs.
int start_server(const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 16);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread([fd, body] {
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    for (;;) {
      const int client = accept(fd, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      for (std::size_t off = 0; off < response.size();) {
        const ssize_t n = write(client, response.data() + off, response.size() - off);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
      }
      shutdown(client, SHUT_WR);
      while (read(client, buf, sizeof buf) > 0) {
      }
      close(client);
    }
  }).detach();
  return ntohs(addr.sin_port);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t append(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Stands for the page bridge: the reply becomes its message text, made as
// the bridge makes it, and then the bridge's delivery script.
class TimingChannel : public vorlane::PageChannel {
 public:
  void send_reply(const std::string& id, bool ok, vorlane::Json value) override {
    finish(vorlane::reply_message(id, ok, std::move(value)), ok);
  }
  void send_reply_text(const std::string& id, vorlane::JsonText value) override {
    finish(vorlane::reply_message(id, std::move(value)), true);
  }
  void send_event(const std::string&, vorlane::Json) override {}

  std::string text;
  std::string script;
  bool ok = false;
  Clock::time_point done;
  Clock::time_point delivered;

 private:
  void finish(std::string message, bool ok) {
    text = std::move(message);
    this->ok = ok;
    done = Clock::now();
    vorlane::append_delivery(script, text);
    delivered = Clock::now();
  }
};

}  // namespace

int main(int argc, char** argv) {
  vorlane::tune_allocator();  // as the host does
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
  const std::string body = make_body();
  const int port = start_server(body);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/items";
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::vector<double> bare;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    CURL* c = curl_easy_init();
    std::string got;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (rc != CURLE_OK || got.size() != body.size()) {
      std::fprintf(stderr, "bare transfer failed\n");
      return 1;
    }
  }
  const double bare_ms = median(bare);
  std::printf("body: %zu bytes of JSON, %d runs each, medians\n", body.size(), runs);
  std::printf("%-28s %9.2f ms\n", "bare libcurl transfer", bare_ms);

  struct Figures {
    std::string type;
    double reply_ms, script_ms;
    std::size_t reply_size, script_size;
  };
  std::vector<Figures> figures;
  for (const char* type : {"json", "text", "binary"}) {
    std::vector<double> times, script_times;
    std::size_t reply_size = 0, script_size = 0;
    for (int i = 0; i < runs; ++i) {
      auto channel = std::make_shared<TimingChannel>();
      vorlane::Json args = {{"method", "GET"},      {"url", url},     {"body", ""},
                            {"enableProxy", false}, {"proxyUrl", ""}, {"headers", vorlane::Json::object()},
                            {"responseType", type}};
      const auto start = Clock::now();
      vorlane::invoke_network_fetch(vorlane::CommandCall{"network_fetch", std::move(args), vorlane::WindowRef{"main"},
                                                         vorlane::CommandReply(channel, "1")});
      if (!channel->ok) {
        std::fprintf(stderr, "network_fetch failed: %s\n", channel->text.c_str());
        return 1;
      }
      times.push_back(std::chrono::duration<double, std::milli>(channel->done - start).count());
      script_times.push_back(std::chrono::duration<double, std::milli>(channel->delivered - start).count());
      reply_size = channel->text.size();
      script_size = channel->script.size();
    }
    figures.push_back({type, median(times), median(script_times), reply_size, script_size});
    const double ms = figures.back().reply_ms;
    std::printf("%-28s %9.2f ms  %5.2fx bare  (reply %zu bytes)\n",
                (std::string("network_fetch \"") + type + "\"").c_str(), ms, ms / bare_ms, reply_size);
  }
  std::printf("up to the bridge's delivery script:\n");
  for (const Figures& f : figures)
    std::printf("%-28s %9.2f ms  %5.2fx bare  (script %zu bytes)\n",
                (std::string("network_fetch \"") + f.type + "\"").c_str(), f.script_ms, f.script_ms / bare_ms,
                f.script_size);
  return 0;
}
