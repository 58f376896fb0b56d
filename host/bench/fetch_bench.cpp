// Serves a 1 MB JSON object on loopback and prints the median time of the
// network_fetch command, from the call to its finished reply text, for each
// response type, beside one bare libcurl transfer of the same body; then the
// same up to the script that hands the reply to the page. The runs are taken
// in a few sets, each ratio within its set.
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

#include "call/command.h"
#include "main/allocator.h"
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
  std::size_t size = 0;
  bool ok = false;
  Clock::time_point done;
  Clock::time_point delivered;

 private:
  void finish(vorlane::MessageText message, bool ok) {
    this->ok = ok;
    done = Clock::now();
    vorlane::append_delivery(script, message);
    delivered = Clock::now();
    size = message.size();
    if (!ok) text = message.joined();  // shown on failure only
  }
};

}  // namespace

int main(int argc, char** argv) {
  vorlane::tune_allocator();  // as the host does
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
  const int sets = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string body = make_body();
  const int port = start_server(body);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/items";
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // One bare transfer, its time in ms; a negative time when it failed.
  const auto bare_transfer = [&] {
    const auto start = Clock::now();
    CURL* c = curl_easy_init();
    std::string got;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return rc == CURLE_OK && got.size() == body.size() ? ms : -1.0;
  };

  struct Figures {
    const char* type;
    std::vector<double> reply_ms, script_ms, reply_ratio, script_ratio;
    std::size_t reply_size = 0, script_size = 0;
  };
  std::vector<Figures> figures{{"json"}, {"text"}, {"binary"}};
  std::vector<double> bare;
  // Each set times `runs` bare transfers and then `runs` calls of each type
  // in a row; a set's ratio is of its medians, so that a slow spell of the
  // machine weighs on the figures of one set alike.
  for (int set = 0; set < sets; ++set) {
    std::vector<double> bare_times;
    for (int i = 0; i < runs; ++i) {
      const double ms = bare_transfer();
      if (ms < 0) {
        std::fprintf(stderr, "bare transfer failed\n");
        return 1;
      }
      bare_times.push_back(ms);
    }
    const double bare_ms = median(bare_times);
    bare.push_back(bare_ms);
    for (Figures& f : figures) {
      std::vector<double> times, script_times;
      for (int i = 0; i < runs; ++i) {
        auto channel = std::make_shared<TimingChannel>();
        vorlane::Json args = {{"method", "GET"},       {"url", url},     {"body", ""},
                              {"enableProxy", false},  {"proxyUrl", ""}, {"headers", vorlane::Json::object()},
                              {"responseType", f.type}};
        const auto start = Clock::now();
        vorlane::invoke_network_fetch(vorlane::CommandCall{"network_fetch", std::move(args), vorlane::WindowRef{"main"},
                                                           vorlane::CommandReply(channel, "1")});
        if (!channel->ok) {
          std::fprintf(stderr, "network_fetch failed: %s\n", channel->text.c_str());
          return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(channel->done - start).count());
        script_times.push_back(std::chrono::duration<double, std::milli>(channel->delivered - start).count());
        f.reply_size = channel->size;
        f.script_size = channel->script.size();
      }
      f.reply_ms.push_back(median(times));
      f.script_ms.push_back(median(script_times));
      f.reply_ratio.push_back(f.reply_ms.back() / bare_ms);
      f.script_ratio.push_back(f.script_ms.back() / bare_ms);
    }
  }

  const auto range = [](const std::vector<double>& v, const char* unit) {
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f%s", *low, *high, unit);
    return std::string(text);
  };
  const auto print = [&](const Figures& f, const std::vector<double>& ms, const std::vector<double>& ratio,
                         const char* what, std::size_t size) {
    std::printf("%-28s %9.2f ms  %5.2fx bare  (sets %s; %s %zu bytes)\n",
                (std::string("network_fetch \"") + f.type + "\"").c_str(), median(ms), median(ratio),
                range(ratio, "x").c_str(), what, size);
  };
  std::printf("body: %zu bytes of JSON; %d sets of %d runs of each; medians, ratios to the same set's bare\n",
              body.size(), sets, runs);
  std::printf("%-28s %9.2f ms  (sets %s)\n", "bare libcurl transfer", median(bare), range(bare, " ms").c_str());
  for (const Figures& f : figures) print(f, f.reply_ms, f.reply_ratio, "reply", f.reply_size);
  std::printf("up to the bridge's delivery script:\n");
  for (const Figures& f : figures) print(f, f.script_ms, f.script_ratio, "script", f.script_size);
  return 0;
}
