#pragma once

// What the simulator asks of a system socket that Qt does not tell: whether the peer reset the
// connection, and a close that resets it. The handle is the system's (a descriptor, a SOCKET).

#include <cstdint>

namespace cardreader::sim {

/// Whether an error waits on the socket, such as a reset by its peer.
bool ErrorWaits(std::intptr_t handle);

/// Whether the connection has been reset by its peer: an error waits on the socket, or a send
/// of no bytes fails (under Wine the error itself may have been taken by the emulation, which
/// reads a reset as the end of the stream; the closed socket stays). Only for a socket whose
/// sending side is not shut down, where a send fails anyway.
bool ResetByPeer(std::intptr_t handle);

/// Makes the socket's close a reset: the system sends RST when a socket that lingers for no
/// time is closed.
void ResetOnClose(std::intptr_t handle);

}  // namespace cardreader::sim
