// Brackwater: the device simulator. With its window (the default) a person watches and drives the unit;
// headless it runs the same model and RPC servers and reads its control commands from standard input (see
// CHeadlessControl.h), ending on "quit", SIGTERM or SIGINT (end of input alone does not end it, so that it
// can run in the background).
//
//   Brackwater [options] [FILE]                 the window, with a new document or FILE
//   Brackwater --headless [options]             no window
//   options: [--document FILE] [--boot] [--address A] [--host A] [--portmapper-port N] [--firmware DIR]
//            [--seed N] [--push-log FILE]
//
// --address: the unit's own address (default 127.0.0.2), where its port mapper and programs listen.
// --host: the system controller's default address (default 127.0.0.1; the online notification goes there).
// --portmapper-port: the port of the unit's port mapper and of the host's (default: the device setting,
//   HKLM Software\Kestrow\YD\Device "PortMapperPort", else 111).
// --push-log: one line per port trace of the live records sent (Simulator/SimPushLog.h), for the tests.
#include "Simulator/CBrackwaterApp.h"
#include "Simulator/CHeadlessControl.h"
#include "Simulator/SimPushLog.h"
#include "Simulator/SimRandom.h"
#include "Simulator/Window/BrackwaterWindow.h"

#include "Interfaces/Device/DeviceRpcClient.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace
{
int Usage()
{
    std::fputs("usage: Brackwater [options] [FILE]      (the window)\n"
               "       Brackwater --headless [options]   (no window; commands on standard input)\n"
               "options: [--document FILE] [--boot] [--address A] [--host A] [--portmapper-port N]\n"
               "         [--firmware DIR] [--seed N] [--push-log FILE]\n",
               stderr);
    return 1;
}

bool ParseUnsigned(const char* text, std::uint32_t max, std::uint32_t& value)
{
    const char* end = text + std::strlen(text);
    std::uint64_t v = 0;
    const auto [p, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || p != end || p == text || v > max)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    bool bHeadless = false, bBoot = false;
    std::string document;
    SimSettings settings;
    bool bPortGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        std::uint32_t n = 0;
        if (arg == "--headless")
            bHeadless = true;
        else if (arg == "--boot")
            bBoot = true;
        else if (arg == "--document" && hasValue)
            document = argv[++i];
        else if (arg == "--address" && hasValue)
            settings.strAddress = argv[++i];
        else if (arg == "--host" && hasValue)
            settings.strHostAddress = argv[++i];
        else if (arg == "--firmware" && hasValue)
            settings.firmwareFolder = argv[++i];
        else if (arg == "--portmapper-port" && hasValue && ParseUnsigned(argv[i + 1], 65535, n))
        {
            settings.usPortMapperPort = static_cast<std::uint16_t>(n);
            bPortGiven = true;
            ++i;
        }
        else if (arg == "--push-log" && hasValue)
        {
            if (!SimSetPushLog(argv[++i]))
            {
                std::fprintf(stderr, "Brackwater: cannot open the push log %s\n", argv[i]);
                return 2;
            }
        }
        else if (arg == "--seed" && hasValue && ParseUnsigned(argv[i + 1], 0xFFFFFFFFu, n))
        {
            SimSetInitialSeed(n);
            ++i;
        }
        else if (!arg.empty() && arg[0] != '-' && document.empty())
            document = arg; // the window's document, as a file name on the command line opens it
        else
            return Usage();
    }
    if (!bPortGiven)
        settings.usPortMapperPort = zp::device::DevicePortMapperPort();
    zp::device::SetDevicePortMapperPort(settings.usPortMapperPort);
    if (!bHeadless)
    {
        signal(SIGPIPE, SIG_IGN); // a host that goes away must not end the program
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if ((platform == nullptr || *platform == '\0') && std::getenv("DISPLAY") == nullptr &&
            std::getenv("WAYLAND_DISPLAY") == nullptr)
        {
            std::fputs("Brackwater: no display for the window; run with --headless, or set "
                       "QT_QPA_PLATFORM=offscreen\n",
                       stderr);
            return 1;
        }
        return RunBrackwaterWindow(argc, argv, settings, document, bBoot);
    }

    // Signals are taken by a descriptor in the main loop; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    CBrackwaterApp app(settings);
    CHeadlessControl control(app);
    if (!document.empty())
    {
        std::string error;
        if (FAILED(app.Doc().Open(document, error)))
        {
            std::fprintf(stderr, "Brackwater: %s: %s\n", document.c_str(), error.c_str());
            return 1;
        }
    }
    bool bQuit = false;
    if (bBoot)
    {
        std::string error;
        if (FAILED(app.Boot(error)))
        {
            std::fputs(error.c_str(), stderr);
            return 1;
        }
        std::printf("ok on line at %s, port mapper %u, host %s\n", settings.strAddress.c_str(),
                    static_cast<unsigned>(app.PortMapperPort()),
                    app.LastNotifyReached() ? "notified" : "not reached");
        std::fflush(stdout);
    }

    bool bInputOpen = true;
    std::string pending;
    while (!bQuit)
    {
        pollfd fds[2] = {{sigFd, POLLIN, 0}, {bInputOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (!fds[1].revents)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0)
        {
            bInputOpen = false;
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t eol; !bQuit && (eol = pending.find('\n')) != std::string::npos;)
        {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            std::printf("%s\n", control.Execute(line, bQuit).c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
