#pragma once
// How the application finds and announces peers: DNS-SD through the system avahi-daemon.
// Tests keep the in-process discovery unless they ask for this.

namespace qm {

// Makes DNS-SD the discovery of every Session made from now on. Call once at start-up.
void useDnsSdDiscovery();

}  // namespace qm
