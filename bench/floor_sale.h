/* The floor for one sale: a minimal blocking client that sends the sale request to
 * 127.0.0.1:PORT and reads the reply until the service closes. Plain C on the system's own
 * sockets (BSD sockets, or Winsock on Windows), so that nothing of ours is measured. */
#ifndef CARDREADER_BENCH_FLOOR_SALE_H
#define CARDREADER_BENCH_FLOOR_SALE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Readies the system's sockets once per process (Winsock needs it); 0 on success. */
int FloorStart(void);
/* One sale; 0 when a reply came, -1 otherwise. */
int FloorSale(unsigned short port);
/* The same from the till whose PcID is `till`. */
int FloorSaleFrom(unsigned short port, unsigned till);

#ifdef __cplusplus
}
#endif

#endif
