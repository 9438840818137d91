/*
 * Makes a fresh AvahiDiscovery the default for every session made afterwards.
 */
#include "App/Session/SessionDiscovery.h"

#include "App/Session/Session.h"
#include "Platform/Net/AvahiDiscovery.h"

namespace qm {

void useDnsSdDiscovery() { Session::setDefaultDiscovery(std::make_shared<net::AvahiDiscovery>()); }

}  // namespace qm
