#!/usr/bin/env bash
# Two test hosts on one machine: network namespaces "<tag>a" and "<tag>b" joined by a veth pair
# (both ends created inside the namespaces, so nothing appears in the root namespace; IPv4
# 198.51.100.1 and .2 and IPv6 link-local addresses), each with
# its own private system bus and avahi-daemon with its own host name. Nothing runs or is sent in
# the root namespace. Needs root, iproute2, dbus, avahi-daemon and util-linux.
#
#   netns-pair.sh up   DIR TAG   start both hosts; state and logs live in DIR
#   netns-pair.sh down DIR       stop the daemons (by recorded PID) and delete the namespaces
#   netns-pair.sh exec DIR a|b CMD...   run CMD in host a or b with its bus
#   netns-pair.sh restart-avahi DIR a|b  stop and start that host's avahi-daemon
set -euo pipefail

usage() { echo "usage: $0 up DIR TAG | down DIR | exec DIR a|b CMD... | restart-avahi DIR a|b" >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1; dir=$2; shift 2

stop_pid() {  # stop_pid FILE: stops the process recorded in FILE, waits for it
  local f=$1 pid
  [ -f "$f" ] || return 0
  pid=$(cat "$f")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$f"
}

start_avahi() {  # start_avahi HOSTDIR NS
  local d=$1 ns=$2
  : > "$d/avahi.log"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$d/bus" ip netns exec "$ns" unshare -m --propagation private sh -c \
    "mkdir -p /run/avahi-daemon && mount --bind '$d/run' /run/avahi-daemon && exec avahi-daemon -f '$d/avahi-daemon.conf' --no-chroot --no-rlimits --no-drop-root" \
    > "$d/avahi.log" 2>&1 &
  echo $! > "$d/avahi.pid"
  for _ in $(seq 100); do grep -q 'Server startup complete' "$d/avahi.log" && return 0; sleep 0.1; done
  echo "avahi-daemon in $ns did not start; see $d/avahi.log" >&2
  return 1
}

start_host() {  # start_host HOSTDIR NS HOSTNAME
  local d=$1 ns=$2 name=$3
  mkdir -p "$d/run"
  cat > "$d/bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$d/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus"/>
  </policy>
  <include>/usr/share/dbus-1/system.d/avahi-dbus.conf</include>
</busconfig>
XML
  cat > "$d/avahi-daemon.conf" <<INI
[server]
host-name=$name
use-ipv4=yes
use-ipv6=yes
allow-interfaces=${ns}v
[publish]
publish-hinfo=no
publish-workstation=no
INI
  ip netns exec "$ns" dbus-daemon --config-file="$d/bus.conf" --nofork --nopidfile > "$d/dbus.log" 2>&1 &
  echo $! > "$d/dbus.pid"
  for _ in $(seq 50); do [ -S "$d/bus" ] && break; sleep 0.1; done
  [ -S "$d/bus" ] || { echo "dbus-daemon in $ns did not start" >&2; return 1; }
  start_avahi "$d" "$ns"
}

case "$cmd" in
  up)
    [ $# -eq 1 ] || usage
    tag=$1
    [ "$(id -u)" -eq 0 ] || { echo "netns-pair: needs root" >&2; exit 77; }
    mkdir -p "$dir/a" "$dir/b"
    echo "$tag" > "$dir/tag"
    ip netns add "${tag}a"
    ip netns add "${tag}b"
    # The veth ends get IPv6 link-local addresses; usable at once, without duplicate detection.
    for ns in "${tag}a" "${tag}b"; do
      ip netns exec "$ns" sh -c 'for c in all default; do echo 0 > /proc/sys/net/ipv6/conf/$c/accept_dad; done' || true
    done
    ip link add "${tag}av" netns "${tag}a" type veth peer name "${tag}bv" netns "${tag}b"
    # TEST-NET-2 addresses, private to these namespaces.
    ip -n "${tag}a" addr add 198.51.100.1/24 dev "${tag}av"
    ip -n "${tag}b" addr add 198.51.100.2/24 dev "${tag}bv"
    for ns in "${tag}a" "${tag}b"; do ip -n "$ns" link set lo up; ip -n "$ns" link set "${ns}v" up; done
    start_host "$dir/a" "${tag}a" "${tag}-host-a"
    start_host "$dir/b" "${tag}b" "${tag}-host-b"
    ;;
  down)
    [ -f "$dir/tag" ] || exit 0
    tag=$(cat "$dir/tag")
    # All four at once: each takes a moment to say goodbye.
    for f in a/avahi a/dbus b/avahi b/dbus; do stop_pid "$dir/$f.pid" & done
    wait
    ip netns del "${tag}a" 2>/dev/null || true
    ip netns del "${tag}b" 2>/dev/null || true
    rm -f "$dir/tag"
    ;;
  exec)
    [ $# -ge 2 ] || usage
    h=$1; shift
    tag=$(cat "$dir/tag")
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/$h/bus" exec ip netns exec "${tag}${h}" "$@"
    ;;
  restart-avahi)
    [ $# -eq 1 ] || usage
    h=$1; tag=$(cat "$dir/tag")
    stop_pid "$dir/$h/avahi.pid"
    start_avahi "$dir/$h" "${tag}${h}"
    ;;
  *) usage ;;
esac
