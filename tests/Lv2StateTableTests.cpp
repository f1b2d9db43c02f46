// Hostile state strings handed to the LV2 plug-in's restore, the way a damaged or crafted project
// hands them over. The whole table runs in a forked child under an address-space limit, so that a
// restore that allocates without bound or aborts fails the test instead of the machine. (The
// child loads the plug-in itself: this file is a program of its own, and no instance exists in it
// before the fork.)
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace ossel::test;

namespace
{
// "<valid>" stands for a state the plug-in saved, "<half>" for its first half.
struct Row
{
    enum Property
    {
        string,
        integer,
        missing
    };
    const char* name;
    std::string text;
    LV2_State_Status expected;
    bool changesState;
    Property property = string;
};

struct Outcome
{
    int status = -1;
    double milliseconds = 0.0;
    long peakGrowthKb = 0;
    bool stateChanged = false;
};

long peakRssKb()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long addressSpaceBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * sysconf (_SC_PAGESIZE);
}

// A saved state of an instance set away from the defaults, as the plug-in writes it.
std::string validState (Lv2World& world)
{
    Lv2Instance source (world);
    source.set ("TIME", 80.0f);
    source.set ("MIX", 20.0f);
    std::array<float, 64> zeros{};
    std::array<float, 64> left{}, right{};
    const float* in[] = { zeros.data(), zeros.data() };
    float* out[] = { left.data(), right.data() };
    source.run (in, out, 64);
    return source.savedStateString();
}

// Runs in the child: restores every row into one instance, reports one line per row.
void runTable (const std::vector<Row>& rows, int reportFd)
{
    Lv2World world;
    const auto valid = validState (world);
    Lv2Instance instance (world);
    std::ostringstream report;
    for (const auto& row : rows)
    {
        const auto before = instance.savedStateString();
        const auto peakBefore = peakRssKb();
        Lv2Instance::Properties properties;
        const auto text = row.text == "<valid>"  ? valid
                          : row.text == "<half>" ? valid.substr (0, valid.size() / 2)
                                                 : row.text;
        if (row.property != Row::missing)
        {
            auto& property = properties[instance.stateKey()];
            property.value.assign (text.begin(), text.end());
            property.value.push_back ('\0');
            property.type =
                row.property == Row::integer ? world.map (LV2_ATOM__Int) : instance.stringType();
        }

        // An exception out of the plug-in counts as status -1 (a host written in C would abort).
        const auto start = std::chrono::steady_clock::now();
        int status = -1;
        try
        {
            status = instance.restore (properties);
        }
        catch (...)
        {
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;

        report << status << ' ' << took.count() << ' ' << (peakRssKb() - peakBefore) << ' '
               << (instance.savedStateString() != before) << '\n';
    }
    const auto lines = report.str();
    [[maybe_unused]] const auto written = write (reportFd, lines.data(), lines.size());
}
} // namespace

TEST (Lv2StateTable, HostileStringsAreRefusedQuicklyWithBoundedMemory)
{
    const std::vector<Row> rows = {
        { "negative count", "-1.PElbg0AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "huge count", "4000000000.PElbg0AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "giant count, 41 characters", "2000000000." + std::string (30, 'A'),
          LV2_STATE_ERR_UNKNOWN, false },
        { "count beyond 64 bits", "99999999999999999999999.AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "non-numeric count", "abc.PElbg0AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "no dot", "PElbg0AAAAAAAAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "empty", "", LV2_STATE_ERR_UNKNOWN, false },
        { "nothing before the dot", ".PElbg0AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "non-ASCII", "\xef\xbc\x91\xef\xbc\x92.\xc3\x84\xc3\x96\xe2\x82\xac",
          LV2_STATE_ERR_UNKNOWN, false },
        { "truncated", "<half>", LV2_STATE_ERR_UNKNOWN, false },
        { "fitting count, bytes of no state", "9." + std::string (12, '.'), LV2_STATE_SUCCESS,
          false },
        { "typed as an integer", "<valid>", LV2_STATE_ERR_BAD_TYPE, false, Row::integer },
        { "no state property", "", LV2_STATE_ERR_NO_PROPERTY, false, Row::missing },
        { "valid", "<valid>", LV2_STATE_SUCCESS, true },
    };

    int pipeFds[2];
    ASSERT_EQ (pipe (pipeFds), 0);
    const auto limit = addressSpaceBytes() + (1L << 30);
    const auto child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        close (pipeFds[0]);
        const rlimit addressSpace{ static_cast<rlim_t> (limit), static_cast<rlim_t> (limit) };
        setrlimit (RLIMIT_AS, &addressSpace);
        runTable (rows, pipeFds[1]);
        _exit (0);
    }
    close (pipeFds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read (pipeFds[0], buffer, sizeof (buffer))) > 0;)
        report.append (buffer, static_cast<size_t> (n));
    close (pipeFds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << "the child died restoring the table (signal "
        << (WIFSIGNALED (status) ? WTERMSIG (status) : 0) << "); it reported:\n"
        << report;

    std::istringstream lines (report);
    for (const auto& row : rows)
    {
        Outcome outcome;
        ASSERT_TRUE (lines >> outcome.status >> outcome.milliseconds >> outcome.peakGrowthKb
                     >> outcome.stateChanged)
            << row.name;
        std::printf ("%-34s status %d  %.3f ms  peak RSS +%ld KiB\n", row.name, outcome.status,
                     outcome.milliseconds, outcome.peakGrowthKb);
        EXPECT_EQ (outcome.status, row.expected) << row.name;
        EXPECT_LT (outcome.milliseconds, 10.0) << row.name;
        EXPECT_LT (outcome.peakGrowthKb, 8 * 1024) << row.name;
        EXPECT_EQ (outcome.stateChanged, row.changesState) << row.name;
    }
}
