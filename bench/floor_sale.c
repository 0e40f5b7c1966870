/*
 * Formats one fixed JSON request, sends it on a fresh loopback connection and counts the reply's
 * bytes until the peer closes; on Windows, FloorStart must succeed before the first sale.
 */
#include "floor_sale.h"

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <winsock2.h>
typedef SOCKET Socket;
typedef int Length;
#define CloseSocket closesocket
#define kNoSignal 0
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int Socket;
typedef size_t Length;
#define CloseSocket close
#define INVALID_SOCKET (-1)
/* Makes a send to a closed peer fail with an error instead of raising SIGPIPE, which would end the
   process. */
#define kNoSignal MSG_NOSIGNAL
#endif

static const char kRequestFormat[] =
    "{\"ServiceCode\" :\"1\",\"Amount\":\"1000\",\"PayerId\":\"108\",\"PcID\":\"%u\","
    "\"MerchantMsg\":\"\"} \r\n";

int FloorStart(void) {
#ifdef _WIN32
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data);
#else
  return 0;
#endif
}

int FloorSale(unsigned short port) { return FloorSaleFrom(port, 1234); }

int FloorSaleFrom(unsigned short port, unsigned till) {
  struct sockaddr_in address;
  /* A 32-bit till has at most 10 digits (4294967295), 8 more than the "%u" it replaces, so 16
     spare bytes suffice. */
  char request[sizeof kRequestFormat + 16];
  char buffer[4096];
  long received;
  long total = 0;
  const int request_length = snprintf(request, sizeof request, kRequestFormat, till);
  Socket fd;
  if (request_length < 0 || (size_t)request_length >= sizeof request) return -1;
  fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd == INVALID_SOCKET) return -1;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
      send(fd, request, (Length)request_length, kNoSignal) < 0) {
    CloseSocket(fd);
    return -1;
  }
  while ((received = (long)recv(fd, buffer, (int)sizeof buffer, 0)) > 0) total += received;
  CloseSocket(fd);
  /* One byte received is enough for success; the reply's content is not examined. */
  return total > 0 ? 0 : -1;
}
