#pragma once
// FNetTransport: one UDP endpoint over ENet, a server's listening host or a
// client's single connection. Owned by its net driver; game thread only.
// - Two channels: ReliableChannel (ordered, resent until acknowledged) and
//   UnreliableChannel (sequenced, may be lost).
// - Poll never blocks (a zero service timeout) and hands back what arrived:
//   connections, disconnections (a timed-out peer included) and packets.
// - A peer that stops answering is disconnected after TimeoutMs.
// - Peers are named by small numbers, never reused within one transport.
// - Nothing is sent until Flush (the driver flushes in the send slot).

#include "Core/Array.h"
#include "Core/String.h"

#include <memory>

struct FNetEvent
{
    enum class EKind : uint8
    {
        Connected,
        Disconnected,
        Received,
    };
    EKind Kind = EKind::Received;
    uint32 Peer = 0;
    uint8 Channel = 0;
    TArray<uint8> Bytes;
};

class FNetTransport
{
public:
    static constexpr uint8 ReliableChannel = 0;
    static constexpr uint8 UnreliableChannel = 1;
    static constexpr uint32 DefaultTimeoutMs = 4000;

    FNetTransport();
    ~FNetTransport();
    FNetTransport(const FNetTransport&) = delete;
    FNetTransport& operator=(const FNetTransport&) = delete;

    // Server: listens on Port (0: any free port) for up to MaxPeers clients;
    // false when the port is taken.
    [[nodiscard]] bool TryListen(uint16 Port, int32 MaxPeers, uint32 TimeoutMs = DefaultTimeoutMs);
    // Client: starts connecting; false when Host does not resolve. The
    // answer comes from Poll: Connected, or Disconnected when nobody answers.
    [[nodiscard]] bool TryConnect(const FString& Host, uint16 Port, uint32 TimeoutMs = DefaultTimeoutMs);
    bool IsOpen() const;
    // Bytes sent through this endpoint so far (UDP payloads).
    uint64 GetBytesSent() const;
    // The local port, 0 when closed.
    uint16 GetLocalPort() const;

    void Poll(TArray<FNetEvent>& Out);
    // Queues a packet; false when the peer is unknown or gone.
    bool Send(uint32 Peer, uint8 Channel, const TArray<uint8>& Bytes);
    void Flush();
    // Says goodbye (the peer hears Disconnected); this side hears nothing more from it.
    void Disconnect(uint32 Peer);
    // Drops the peer at once: one goodbye that is not resent, and its slot
    // is free again now (a refused or stalled peer keeps nothing).
    void Drop(uint32 Peer);
    // Disconnects everyone, sends the goodbyes and closes the endpoint.
    void Close();
    FString GetPeerAddress(uint32 Peer) const;
    // Drops about Percent of the datagrams that arrive (tests of loss); 0 turns it off.
    void SetIncomingLoss(uint32 Percent);

private:
    struct FImpl;
    std::unique_ptr<FImpl> Impl;
};
