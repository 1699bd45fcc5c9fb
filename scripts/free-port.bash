# Sourced by the scripts that run documentation against a build: free_port prints a loopback
# port that nothing answers on now and that is not in "$chosen" (the ports already handed out),
# below the ephemeral range: ports there are taken by the kernel for outgoing connections and by
# tests' bound-but-silent sockets, which a connect cannot see.
ephemeral_low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
((ephemeral_low > 11000)) || ephemeral_low=32768
chosen=""
free_port() {
  local port
  while :; do
    port=$((10000 + RANDOM % (ephemeral_low - 10000)))
    if [[ " $chosen " != *" $port "* ]] && ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}
