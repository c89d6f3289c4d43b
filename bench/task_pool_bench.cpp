// How long a quick task command takes to answer while a hundred slow requests
// are in flight on the same task pool, against a real HTTP server on 127.0.0.1
// that holds every "/slow" request for a second.

#include "net/http_client.h"
#include "runtime/task_pool.h"
#include "runtime/unique_fd.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int SLOW_REQUESTS = 100;
constexpr auto SLOW_DELAY = 1s;

// A minimal HTTP/1.1 server: one thread per connection, "Connection: close".
class SlowServer {
public:
    SlowServer()
        : m_listener(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener.get(), 512) != 0
            || ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { accept_all(); });
    }
    ~SlowServer()
    {
        m_stopping = true;
        ::shutdown(m_listener.get(), SHUT_RDWR);
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (auto& connection : m_connections)
            connection.join();
    }

    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    void accept_all()
    {
        while (!m_stopping) {
            const int fd = ::accept(m_listener.get(), nullptr, nullptr);
            if (fd < 0)
                continue;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([fd] { answer(runtime::UniqueFd(fd)); });
        }
    }

    static void answer(runtime::UniqueFd fd)
    {
        std::string request;
        char buffer[2048];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        if (request.starts_with("GET /slow "))
            std::this_thread::sleep_for(SLOW_DELAY);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                                  "Connection: close\r\n\r\nok";
        (void)!::write(fd.get(), reply.data(), reply.size());
    }

    runtime::UniqueFd m_listener;
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

void BM_QuickCommandBehindSlowRequests(benchmark::State& state)
{
    SlowServer server;
    auto client = net::CurlClient::create({ .timeout = 20s });
    if (!client) {
        state.SkipWithError(client.error().c_str());
        return;
    }
    net::HttpClient& http = **client;
    std::atomic<int> failures { 0 };
    for (auto _ : state) {
        runtime::TaskPool pool; // sized as the app's own
        for (int i = 0; i < SLOW_REQUESTS; ++i)
            pool.spawn([&] {
                auto reply = http.send({ .url = server.url("/slow") });
                if (!reply || reply->status != 200)
                    ++failures;
            });
        std::promise<std::chrono::steady_clock::time_point> answered;
        const auto asked = std::chrono::steady_clock::now();
        pool.spawn([&] {
            auto reply = http.send({ .url = server.url("/quick") });
            if (!reply || reply->status != 200)
                ++failures;
            answered.set_value(std::chrono::steady_clock::now());
        });
        const auto took = answered.get_future().get() - asked;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        // Leaving the scope waits for the slow requests; that part is not timed.
    }
    if (failures > 0)
        state.SkipWithError("some requests failed");
}

BENCHMARK(BM_QuickCommandBehindSlowRequests)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}
