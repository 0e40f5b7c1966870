/* The floor for one sale from a script: a minimal blocking client that sends the sale request
 * to 127.0.0.1:PORT and reads the reply until the service closes, COUNT times (default 1).
 * Usage: floor-client PORT [COUNT] */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static const char kRequest[] =
    "{\"ServiceCode\" :\"1\",\"Amount\":\"1000\",\"PayerId\":\"108\",\"PcID\":\"1234\","
    "\"MerchantMsg\":\"\"} \r\n";

static int Sale(unsigned short port) {
  struct sockaddr_in address;
  char buffer[4096];
  ssize_t received;
  long total = 0;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
      send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) < 0) {
    close(fd);
    return -1;
  }
  while ((received = recv(fd, buffer, sizeof buffer, 0)) > 0) total += received;
  close(fd);
  return total > 0 ? 0 : -1;
}

int main(int argc, char** argv) {
  const long count = argc > 2 ? atol(argv[2]) : 1;
  long i;
  if (argc < 2) {
    fputs("usage: floor-client PORT [COUNT]\n", stderr);
    return 64;
  }
  for (i = 0; i < count; ++i) {
    if (Sale((unsigned short)atoi(argv[1])) != 0) return 1;
  }
  return 0;
}
