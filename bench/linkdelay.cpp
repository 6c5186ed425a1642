// linkdelay QUEUE DELAY_US: a slow link for the latency benchmark, on a kernel without netem. Every packet the network
// namespace's nftables rules put in NFQUEUE number QUEUE is held DELAY_US microseconds and then let through, in the
// order it came. Run inside the namespace that holds the rule (queues are per namespace), best under SCHED_FIFO so a
// busy machine does not stretch the delay. Ends on SIGTERM or SIGINT, letting through what it holds, and prints how
// many packets it held and how late it let them go.

// arpa/inet.h before the netfilter headers, which would define in_addr a second time.
#include <arpa/inet.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <poll.h>
#include <sys/socket.h>

namespace {

struct Held {
    uint32_t id;
    int64_t due;
};

std::deque<Held> held;
int64_t delayNs = 0;
nfq_q_handle* queue = nullptr;
volatile sig_atomic_t stopping = 0;
long packets = 0;
long lateOver200us = 0;
int64_t lateMax = 0;
int64_t lateSum = 0;

int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int onPacket(nfq_q_handle*, nfgenmsg*, nfq_data* data, void*)
{
    const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(data);
    if (header) {
        held.push_back({ntohl(header->packet_id), nowNs() + delayNs});
        ++packets;
    }
    return 0;
}

// Lets through what is due (everything when `all`).
void release(bool all)
{
    const int64_t now = nowNs();
    while (!held.empty() && (all || held.front().due <= now)) {
        if (!all) {
            const int64_t late = now - held.front().due;
            lateMax = std::max(lateMax, late);
            lateSum += late;
            if (late > 200000)
                ++lateOver200us;
        }
        nfq_set_verdict(queue, held.front().id, NF_ACCEPT, 0, nullptr);
        held.pop_front();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: linkdelay QUEUE DELAY_US\n");
        return 2;
    }
    const int queueNumber = std::atoi(argv[1]);
    delayNs = int64_t(std::atoll(argv[2])) * 1000;
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::signal(SIGINT, [](int) { stopping = 1; });

    nfq_handle* handle = nfq_open();
    if (!handle) {
        std::perror("linkdelay: nfq_open");
        return 1;
    }
    queue = nfq_create_queue(handle, uint16_t(queueNumber), onPacket, nullptr);
    if (!queue || nfq_set_mode(queue, NFQNL_COPY_META, 0) < 0) {
        std::perror("linkdelay: queue");
        return 1;
    }
    nfq_set_queue_maxlen(queue, 65536);
    // Should this program die, the kernel lets the packets through instead of dropping them.
    nfq_set_queue_flags(queue, NFQA_CFG_F_FAIL_OPEN, NFQA_CFG_F_FAIL_OPEN);
    nfnl_rcvbufsiz(nfq_nfnlh(handle), 8 << 20);
    const int fd = nfq_fd(handle);
    std::fprintf(stderr, "linkdelay: queue %d, %lld us\n", queueNumber, static_cast<long long>(delayNs / 1000));
    std::fflush(stderr);

    char buffer[65536];
    while (!stopping) {
        int64_t waitNs = 100000000;
        if (!held.empty())
            waitNs = std::max<int64_t>(0, held.front().due - nowNs());
        const timespec wait{time_t(waitNs / 1000000000), long(waitNs % 1000000000)};
        pollfd p{fd, POLLIN, 0};
        const int n = ppoll(&p, 1, &wait, nullptr);
        if (n < 0 && errno != EINTR) {
            std::perror("linkdelay: ppoll");
            break;
        }
        if (n > 0 && (p.revents & POLLIN)) {
            for (;;) {
                const ssize_t r = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (r > 0) {
                    nfq_handle_packet(handle, buffer, int(r));
                    continue;
                }
                if (r < 0 && errno == ENOBUFS)
                    continue;
                break;
            }
        }
        release(false);
    }
    release(true);
    nfq_destroy_queue(queue);
    nfq_close(handle);
    std::printf("held=%ld late_over_200us=%ld late_max_ms=%.3f late_mean_ms=%.3f\n", packets, lateOver200us,
                lateMax / 1e6, packets ? lateSum / 1e6 / packets : 0.0);
    return 0;
}
