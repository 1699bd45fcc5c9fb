// How to reach one controller and how to talk to it, with the library's own defaults.
using System;

namespace Tessaran
{
    /// <summary>How to reach one controller and how to talk to it. A new instance holds the
    /// library's defaults: PD3, TCP/IP at "tcp://127.0.0.1:40001", checksum on, a 3 s connect
    /// timeout, a 1 s reply timeout, 3 writes per command, reconnect and keepalive on. Options
    /// out of range show as <see cref="ErrorCode.InvalidOptions"/> in every outcome.</summary>
    public sealed class ControllerOptions
    {
        private TimeSpan connectTimeout;
        private TimeSpan replyTimeout;
        private TimeSpan reconnectDelayMin;
        private TimeSpan reconnectDelayMax;
        private TimeSpan keepaliveIdle;
        private TimeSpan keepaliveInterval;

        /// <summary>Options with the library's defaults.</summary>
        public ControllerOptions()
        {
            var d = Defaults();
            Address = NativeMethods.FromUtf8(d.Address);
            Series = (Series)d.Series;
            Checksum = d.Checksum != 0;
            Unit = (Unit)d.Unit;
            connectTimeout = TimeSpan.FromMilliseconds(d.ConnectTimeoutMs);
            replyTimeout = TimeSpan.FromMilliseconds(d.ReplyTimeoutMs);
            WritesPerCommand = d.WritesPerCommand;
            Reconnect = d.Reconnect != 0;
            reconnectDelayMin = TimeSpan.FromMilliseconds(d.ReconnectDelayMinMs);
            reconnectDelayMax = TimeSpan.FromMilliseconds(d.ReconnectDelayMaxMs);
            Keepalive = d.Keepalive != 0;
            keepaliveIdle = TimeSpan.FromSeconds(d.KeepaliveIdleS);
            keepaliveInterval = TimeSpan.FromSeconds(d.KeepaliveIntervalS);
            KeepaliveProbes = d.KeepaliveProbes;
        }

        /// <summary>Where the controller is: "tcp://HOST:PORT", "tcp://HOST:PORT#ID" (an
        /// EIA-485 controller behind a gateway) or "serial:DEVICE?baud=...#ID".</summary>
        public string Address { get; set; }

        /// <summary>The controller's series.</summary>
        public Series Series { get; set; }

        /// <summary>The EIA-485 ID (0 to 99) when the address carries none; null for a
        /// TCP/IP controller.</summary>
        public int? Eia485Id { get; set; }

        /// <summary>Whether every command carries a checksum.</summary>
        public bool Checksum { get; set; }

        /// <summary>PFBR dimmer resolution.</summary>
        public Unit Unit { get; set; }

        /// <summary>How long <see cref="Controller.Connect"/> waits.</summary>
        public TimeSpan ConnectTimeout
        {
            get { return connectTimeout; }
            set { connectTimeout = Checked(value, "ConnectTimeout"); }
        }

        /// <summary>How long each write waits for its reply.</summary>
        public TimeSpan ReplyTimeout
        {
            get { return replyTimeout; }
            set { replyTimeout = Checked(value, "ReplyTimeout"); }
        }

        /// <summary>How many times a command is written before it times out (1 to
        /// 10).</summary>
        public int WritesPerCommand { get; set; }

        /// <summary>Whether a lost connection is opened again, with a back-off.</summary>
        public bool Reconnect { get; set; }

        /// <summary>The first back-off of a reconnect, doubling after it.</summary>
        public TimeSpan ReconnectDelayMin
        {
            get { return reconnectDelayMin; }
            set { reconnectDelayMin = Checked(value, "ReconnectDelayMin"); }
        }

        /// <summary>The longest back-off of a reconnect.</summary>
        public TimeSpan ReconnectDelayMax
        {
            get { return reconnectDelayMax; }
            set { reconnectDelayMax = Checked(value, "ReconnectDelayMax"); }
        }

        /// <summary>Whether TCP keepalive finds a controller that went silent.</summary>
        public bool Keepalive { get; set; }

        /// <summary>Quiet time before the first keepalive probe (whole seconds).</summary>
        public TimeSpan KeepaliveIdle
        {
            get { return keepaliveIdle; }
            set { keepaliveIdle = Checked(value, "KeepaliveIdle"); }
        }

        /// <summary>Time between keepalive probes (whole seconds).</summary>
        public TimeSpan KeepaliveInterval
        {
            get { return keepaliveInterval; }
            set { keepaliveInterval = Checked(value, "KeepaliveInterval"); }
        }

        /// <summary>Unanswered probes before the connection counts as lost.</summary>
        public int KeepaliveProbes { get; set; }

        private static NativeControllerOptions Defaults()
        {
            var d = new NativeControllerOptions();
            NativeMethods.tessaran_controller_options_init(ref d);
            return d;
        }

        private static TimeSpan Checked(TimeSpan value, string name)
        {
            if (value < TimeSpan.Zero || value.TotalMilliseconds > int.MaxValue)
                throw new ArgumentOutOfRangeException(name, value, "must be from 0 to 24 days");
            return value;
        }

        // The C form; `address` (UTF-8) must stay pinned while it is used.
        internal NativeControllerOptions ToNative(IntPtr address, IntPtr observer,
                                                  IntPtr observerUser)
        {
            var n = Defaults();
            n.Address = address;
            n.Series = (int)Series;
            if (Eia485Id.HasValue)
            {
                n.Protocol = 2;
                n.Id = Eia485Id.Value;
            }
            n.Checksum = Checksum ? 1 : 0;
            n.Unit = (int)Unit;
            n.ConnectTimeoutMs = (int)connectTimeout.TotalMilliseconds;
            n.ReplyTimeoutMs = (int)replyTimeout.TotalMilliseconds;
            n.WritesPerCommand = WritesPerCommand;
            n.Reconnect = Reconnect ? 1 : 0;
            n.ReconnectDelayMinMs = (int)reconnectDelayMin.TotalMilliseconds;
            n.ReconnectDelayMaxMs = (int)reconnectDelayMax.TotalMilliseconds;
            n.Keepalive = Keepalive ? 1 : 0;
            n.KeepaliveIdleS = (int)keepaliveIdle.TotalSeconds;
            n.KeepaliveIntervalS = (int)keepaliveInterval.TotalSeconds;
            n.KeepaliveProbes = KeepaliveProbes;
            n.Observer = observer;
            n.ObserverUser = observerUser;
            return n;
        }
    }

    /// <summary>One event of a controller.</summary>
    public sealed class ControllerEventArgs : EventArgs
    {
        internal ControllerEventArgs(ControllerEventKind kind, string text, Error error, int write,
                                     DiscardReason discard, TimeSpan delay)
        {
            Kind = kind;
            Text = text;
            Error = error;
            Write = write;
            Discard = discard;
            Delay = delay;
        }

        /// <summary>What happened.</summary>
        public ControllerEventKind Kind { get; }

        /// <summary>The frame, reply line or discarded bytes (as UTF-8; bytes that are not
        /// become U+FFFD).</summary>
        public string Text { get; }

        /// <summary>Failed and Reconnecting: the cause.</summary>
        public Error Error { get; }

        /// <summary>Written and Retried: the number of this write (1, 2, ...).</summary>
        public int Write { get; }

        /// <summary>Discarded: why.</summary>
        public DiscardReason Discard { get; }

        /// <summary>Reconnecting: the wait before the next attempt.</summary>
        public TimeSpan Delay { get; }
    }
}
