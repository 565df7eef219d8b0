#pragma once
// Plain TCP on 127.0.0.1 for the test servers that misbehave below HTTP
// (a dropped line, a silent peer, raw bytes): the few calls they need, the
// same on POSIX sockets and Winsock.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketHandle = SOCKET;
inline constexpr SocketHandle noSocket = INVALID_SOCKET;
inline constexpr int shutBoth = SD_BOTH;
inline void closeSocket(SocketHandle s) { ::closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketHandle = int;
inline constexpr SocketHandle noSocket = -1;
inline constexpr int shutBoth = SHUT_RDWR;
inline void closeSocket(SocketHandle s) { ::close(s); }
#endif

// A listening socket on 127.0.0.1 at a port the system picks (`port`).
inline SocketHandle listenOnLoopback(int backlog, int& port)
{
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data); // counted: every start has its cleanup at exit
#endif
    const SocketHandle fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, backlog);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}
