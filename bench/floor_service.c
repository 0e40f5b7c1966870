/* The floor for the simulator: a minimal blocking responder on 127.0.0.1 that reads a request
 * line and answers each connection with the simulator's approved reply, then closes. Plain C on
 * the system's own sockets, so that nothing of ours is measured. Prints "listening on
 * 127.0.0.1:PORT" first, as the simulator does, and serves until it is ended. */
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <winsock2.h>
typedef SOCKET Socket;
typedef int AddressLength;
typedef int Length;
#define CloseSocket closesocket
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int Socket;
typedef socklen_t AddressLength;
typedef size_t Length;
#define CloseSocket close
#define INVALID_SOCKET (-1)
#endif

static const char kReply[] =
    "{\r\n\"ReqID\": \"1\",\r\n\"SerialTransaction\": \"100001\",\r\n\"TraceNumber\": \"200001\",\r\n"
    "\"TerminalNo\": \"98765432\",\r\n\"TransactionDate\": \"2026/12/16\",\r\n"
    "\"TransactionTime\": \"10:31:00\",\r\n\"PAN\": \"603799******1001\",\r\n"
    "\"BIN\": \"603799\",\r\n\"AccountNo\": \"0101234567\",\r\n\"ReasonCode\": \"0\",\r\n"
    "\"ReturnCode\": \"100\",\r\n\"PcID\": \"1234\"\r\n}\r\n";

int main(void) {
  struct sockaddr_in address;
  AddressLength length = sizeof address;
  char buffer[16384];
  Socket server;
#ifdef _WIN32
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
#endif
  server = socket(AF_INET, SOCK_STREAM, 0);
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (server == INVALID_SOCKET || bind(server, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(server, 64) != 0 || getsockname(server, (struct sockaddr*)&address, &length) != 0) {
    return 1;
  }
  printf("listening on 127.0.0.1:%u\n", (unsigned)ntohs(address.sin_port));
  fflush(stdout);
  for (;;) {
    size_t held = 0;
    long received;
    const Socket client = accept(server, NULL, NULL);
    if (client == INVALID_SOCKET) continue;
    while (held < sizeof buffer &&
           (received = (long)recv(client, buffer + held, (Length)(sizeof buffer - held), 0)) > 0) {
      held += (size_t)received;
      if (memchr(buffer, '\n', held) != NULL) {
        send(client, kReply, (Length)(sizeof kReply - 1), 0);
        break;
      }
    }
    CloseSocket(client);
  }
}
