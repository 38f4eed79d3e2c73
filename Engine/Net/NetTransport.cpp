/*
 * Carries packets for the network layer over one ENet host, which either listens or holds a single
 * outgoing connection. Callers see peers as small integer ids; the id sits in the ENet peer's data
 * pointer and a map leads back from id to peer. Poll turns ENet's events into FNetEvents, while
 * Send, Disconnect and Drop look the id up and do nothing for an unknown one. An id of 0 means the
 * peer has been let go, so its late events go no further. ENet's global setup is shared by the
 * transports through a user count.
 */
#include "Net/NetTransport.h"

#include "Core/Map.h"

#include <enet/enet.h>

namespace
{
constexpr size_t ChannelCount = 2;
constexpr uint32 MaxPacketBytes = 256 * 1024;

int32 GEnetUsers = 0;

// Simulated loss of arriving datagrams, per host; a fixed-seed stream so runs repeat.
struct FLoss
{
    ENetHost* Host = nullptr;
    uint32 Percent = 0;
    uint32 State = 0x9E3779B9u;
};
// Global because ENet's intercept callback receives the host but no pointer of the caller's.
TArray<FLoss> GLosses;

int ENET_CALLBACK DropSome(ENetHost* Host, ENetEvent*)
{
    for (FLoss& Each : GLosses)
        if (Each.Host == Host)
        {
            // The low bits of such a generator repeat quickly, so the draw uses the bits above the
            // lowest 8. With Percent 30, remainders 0 to 29 drop the datagram; returning 1 tells
            // ENet it is already handled.
            Each.State = Each.State * 1664525u + 1013904223u;
            return (Each.State >> 8) % 100 < Each.Percent ? 1 : 0;
        }
    return 0;
}

void ForgetLoss(ENetHost* Host)
{
    GLosses.RemoveAll([Host](const FLoss& Each) { return Each.Host == Host; });
}

bool AcquireEnet()
{
    // Only the first user initialises ENet; a failure leaves the count at 0, so a later call tries
    // again.
    if (GEnetUsers == 0 && enet_initialize() != 0)
        return false;
    ++GEnetUsers;
    return true;
}

void ReleaseEnet()
{
    if (GEnetUsers > 0 && --GEnetUsers == 0)
        enet_deinitialize();
}
} // namespace

struct FNetTransport::FImpl
{
    ENetHost* Host = nullptr;
    // Whether this transport holds one count of GEnetUsers, so that Close gives back exactly what
    // Start took.
    bool bEnet = false;
    uint32 TimeoutMs = DefaultTimeoutMs;
    // Starts at 1 because 0 stands for no id, and Close does not reset it, so reopening does not
    // bring old ids back.
    uint32 NextPeer = 1;
    TMap<uint32, ENetPeer*> Peers;

    ~FImpl() { Close(); }

    bool Start()
    {
        if (!bEnet)
            bEnet = AcquireEnet();
        return bEnet;
    }

    uint32 Adopt(ENetPeer* Peer)
    {
        const uint32 Id = NextPeer++;
        Peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(Id));
        // The 0 keeps ENet's default retry limit. With TimeoutMs 10000, a silent peer may be given
        // up after 5000 ms and is given up by 10000 ms.
        enet_peer_timeout(Peer, 0, TimeoutMs / 2, TimeoutMs);
        enet_peer_ping_interval(Peer, 250);
        Peers.Add(Id, Peer);
        return Id;
    }

    static uint32 IdOf(const ENetPeer* Peer)
    {
        return static_cast<uint32>(reinterpret_cast<uintptr_t>(Peer->data));
    }

    ENetPeer* Find(uint32 Id) const
    {
        ENetPeer* const* Found = Peers.Find(Id);
        return Found ? *Found : nullptr;
    }

    void Close()
    {
        if (Host)
        {
            // Must come before the host is destroyed, which frees the peers this map points to.
            for (auto& Each : Peers)
                enet_peer_disconnect_now(Each.Value, 0);
            enet_host_flush(Host);
            ForgetLoss(Host);
            enet_host_destroy(Host);
            Host = nullptr;
        }
        Peers.Empty();
        if (bEnet)
        {
            ReleaseEnet();
            bEnet = false;
        }
    }
};

FNetTransport::FNetTransport() : Impl(std::make_unique<FImpl>()) {}

FNetTransport::~FNetTransport() = default;

bool FNetTransport::TryListen(uint16 Port, int32 MaxPeers, uint32 TimeoutMs)
{
    if (Impl->Host || !Impl->Start())
        return false;
    ENetAddress Address{};
    Address.host = ENET_HOST_ANY;
    Address.port = Port;
    Impl->TimeoutMs = TimeoutMs;
    // The two zeros leave bandwidth unlimited in both directions.
    Impl->Host =
        enet_host_create(&Address, static_cast<size_t>(MaxPeers < 1 ? 1 : MaxPeers), ChannelCount, 0, 0);
    return Impl->Host != nullptr;
}

bool FNetTransport::TryConnect(const FString& Host, uint16 Port, uint32 TimeoutMs)
{
    if (Impl->Host || !Impl->Start())
        return false;
    ENetAddress Address{};
    if (enet_address_set_host(&Address, *Host) != 0)
        return false;
    Address.port = Port;
    Impl->TimeoutMs = TimeoutMs;
    Impl->Host = enet_host_create(nullptr, 1, ChannelCount, 0, 0);
    if (!Impl->Host)
        return false;
    ENetPeer* Peer = enet_host_connect(Impl->Host, &Address, ChannelCount, 0);
    if (!Peer)
    {
        Impl->Close();
        return false;
    }
    // The id is given before the server answers, so an attempt that times out still reaches Poll's
    // caller as a Disconnected event with an id.
    Impl->Adopt(Peer);
    return true;
}

bool FNetTransport::IsOpen() const
{
    return Impl->Host != nullptr;
}

void FNetTransport::Poll(TArray<FNetEvent>& Out)
{
    if (!Impl->Host)
        return;
    ENetEvent Event;
    // A timeout of 0 makes the service call return at once, so the loop drains what is waiting
    // without blocking the frame.
    while (Impl->Host && enet_host_service(Impl->Host, &Event, 0) > 0)
    {
        FNetEvent Each;
        switch (Event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            Each.Kind = FNetEvent::EKind::Connected;
            // An outgoing peer already got its id in TryConnect; an incoming one has null data and
            // gets its id here.
            Each.Peer = Event.peer->data ? FImpl::IdOf(Event.peer) : Impl->Adopt(Event.peer);
            Out.Add(std::move(Each));
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            Each.Kind = FNetEvent::EKind::Disconnected;
            Each.Peer = FImpl::IdOf(Event.peer);
            Impl->Peers.Remove(Each.Peer);
            // ENet reuses peer slots without clearing data; a stale id here would be taken for the
            // next client's own.
            Event.peer->data = nullptr;
            if (Each.Peer != 0)
                Out.Add(std::move(Each));
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            Each.Kind = FNetEvent::EKind::Received;
            Each.Peer = FImpl::IdOf(Event.peer);
            Each.Channel = Event.channelID;
            // Oversized packets are dropped unread.
            if (Each.Peer != 0 && Event.packet->dataLength <= MaxPacketBytes)
            {
                Each.Bytes.Std().assign(Event.packet->data, Event.packet->data + Event.packet->dataLength);
                Out.Add(std::move(Each));
            }
            // A received packet belongs to the receiver, so it is freed whether or not its bytes
            // were copied out.
            enet_packet_destroy(Event.packet);
            break;
        default:
            break;
        }
    }
}

bool FNetTransport::Send(uint32 Peer, uint8 Channel, const TArray<uint8>& Bytes)
{
    ENetPeer* Target = Impl->Find(Peer);
    if (!Target || Channel >= ChannelCount)
        return false;
    const enet_uint32 Flags = Channel == ReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* Packet = enet_packet_create(Bytes.GetData(), static_cast<size_t>(Bytes.Num()), Flags);
    if (!Packet)
        return false;
    if (enet_peer_send(Target, Channel, Packet) != 0)
    {
        // ENet takes the packet over only when the send succeeds; after a failure it is still ours
        // to free.
        enet_packet_destroy(Packet);
        return false;
    }
    return true;
}

void FNetTransport::Flush()
{
    if (Impl->Host)
        enet_host_flush(Impl->Host);
}

void FNetTransport::Disconnect(uint32 Peer)
{
    ENetPeer* Target = Impl->Find(Peer);
    if (!Target)
        return;
    // ENet sends what is already queued for the peer before disconnecting. The id is forgotten at
    // once, so nothing more is delivered from this peer, not even its Disconnected event.
    enet_peer_disconnect_later(Target, 0);
    Target->data = nullptr;
    Impl->Peers.Remove(Peer);
}

void FNetTransport::Drop(uint32 Peer)
{
    ENetPeer* Target = Impl->Find(Peer);
    if (!Target)
        return;
    Target->data = nullptr;
    Impl->Peers.Remove(Peer);
    // Unlike Disconnect, this discards queued packets and frees the slot immediately, and ENet
    // raises no event for it.
    enet_peer_disconnect_now(Target, 0);
}

void FNetTransport::Close()
{
    Impl->Close();
}

uint64 FNetTransport::GetBytesSent() const
{
    return Impl->Host ? Impl->Host->totalSentData : 0;
}

uint16 FNetTransport::GetLocalPort() const
{
    // Asks the socket rather than remembering the requested port, so listening on port 0 yields
    // the port the system picked.
    ENetAddress Address{};
    if (!Impl->Host || enet_socket_get_address(Impl->Host->socket, &Address) != 0)
        return 0;
    return Address.port;
}

void FNetTransport::SetIncomingLoss(uint32 Percent)
{
    if (!Impl->Host)
        return;
    // Removing the old entry first keeps one per host, and setting a loss again restarts its
    // random stream from the seed.
    ForgetLoss(Impl->Host);
    Impl->Host->intercept = nullptr;
    if (Percent == 0)
        return;
    GLosses.Add(FLoss{Impl->Host, Percent > 100 ? 100 : Percent});
    Impl->Host->intercept = &DropSome;
}

FString FNetTransport::GetPeerAddress(uint32 Peer) const
{
    ENetPeer* Target = Impl->Find(Peer);
    if (!Target)
        return FString();
    char Text[64] = {};
    if (enet_address_get_host_ip(&Target->address, Text, sizeof(Text)) != 0)
        return FString();
    return FString(Text);
}
