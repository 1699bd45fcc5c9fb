#pragma once

// The socket API's declarations: Winsock on Windows, the POSIX headers elsewhere. Both spell
// getaddrinfo, inet_ntop, the sockaddr types and poll()'s event bits alike.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif
