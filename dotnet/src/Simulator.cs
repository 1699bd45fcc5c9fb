// The controller simulator in this process, for tests of .NET hosts.
using System;
using System.Runtime.InteropServices;

namespace Tessaran
{
    /// <summary>What a <see cref="Simulator"/> simulates, and its faults.</summary>
    public sealed class SimulatorOptions
    {
        /// <summary>The series (PD3 by default).</summary>
        public Series Series { get; set; }

        /// <summary>EIA-485 IDs of a bus of controllers; null for one TCP/IP
        /// controller.</summary>
        public int[] Ids { get; set; }

        /// <summary>Whether replies carry a checksum (on by default).</summary>
        public bool ReplyChecksum { get; set; } = true;

        /// <summary>PFBR dimmer resolution.</summary>
        public Unit Unit { get; set; }

        /// <summary>Every reply is held back this long.</summary>
        public TimeSpan ReplyDelay { get; set; }

        /// <summary>No reply to every Nth command; 0: off.</summary>
        public int DropEvery { get; set; }

        /// <summary>A connection is closed at its Nth command; 0: off.</summary>
        public int CloseAfter { get; set; }

        /// <summary>PFBR knob position, 0 to 1023.</summary>
        public int Knob { get; set; }

        /// <summary>PFBR version, 0 to 999.</summary>
        public int Version { get; set; } = 100;

        /// <summary>PFBR status word, 0 to 9999.</summary>
        public int StatusWord { get; set; }

        internal NativeSimulatorOptions ToNative(IntPtr ids)
        {
            var n = new NativeSimulatorOptions();
            NativeMethods.tessaran_simulator_options_init(ref n);
            n.Series = (int)Series;
            n.ReplyChecksum = ReplyChecksum ? 1 : 0;
            n.Unit = (int)Unit;
            n.Ids = ids;
            n.IdCount = Ids == null ? 0 : Ids.Length;
            n.ReplyDelayMs = (int)ReplyDelay.TotalMilliseconds;
            n.DropEvery = DropEvery;
            n.CloseAfter = CloseAfter;
            n.Knob = Knob;
            n.Version = Version;
            n.StatusWord = StatusWord;
            return n;
        }
    }

    /// <summary>A simulated controller (or EIA-485 bus of them) served on a free loopback
    /// port in this process, so that a host can be tested without hardware.</summary>
    /// <example><code>
    /// using (var sim = new Simulator())
    /// using (var c = new Controller(sim.Address))
    /// {
    ///     c.Connect();
    ///     c.SetLevel(1, 100);
    ///     Console.WriteLine(sim.Channel(1).Level);   // 100
    /// }
    /// </code></example>
    public sealed class Simulator : IDisposable
    {
        private IntPtr handle;

        /// <summary>A PD3 simulator.</summary>
        public Simulator() : this(new SimulatorOptions())
        {
        }

        /// <summary>A simulator as the options say.</summary>
        /// <param name="options">What to simulate.</param>
        /// <exception cref="ArgumentException">A configuration the simulator refuses.</exception>
        public Simulator(SimulatorOptions options)
        {
            if (options == null) throw new ArgumentNullException("options");
            GCHandle ids = GCHandle.Alloc(options.Ids ?? new int[0], GCHandleType.Pinned);
            try
            {
                var native = options.ToNative(ids.AddrOfPinnedObject());
                int status = NativeMethods.tessaran_simulator_create(ref native, out handle);
                if (status != 0) throw new ArgumentException(LastMessage(), "options");
            }
            finally
            {
                ids.Free();
            }
            string address;
            NativeMethods.ReadText((byte[] buffer, UIntPtr size, out UIntPtr needed) =>
                NativeMethods.tessaran_simulator_address(handle, buffer, size, out needed),
                out address);
            Address = address;
        }

        /// <summary>The address of its (first) controller, "tcp://127.0.0.1:PORT" ("...#ID"
        /// on a bus).</summary>
        public string Address { get; }

        /// <summary>The port it serves on.</summary>
        public int Port
        {
            get
            {
                int port;
                NativeMethods.tessaran_simulator_port(Live(), out port);
                return port;
            }
        }

        /// <summary>How many commands it has received, silent ones included.</summary>
        public long CommandsReceived
        {
            get
            {
                ulong count;
                NativeMethods.tessaran_simulator_commands_received(Live(), out count);
                return (long)count;
            }
        }

        /// <summary>What a channel holds now.</summary>
        /// <param name="channel">1 to 8.</param>
        /// <param name="id">The controller's EIA-485 ID on a bus; -1 for the first.</param>
        /// <returns>Its level, light mode and power state.</returns>
        /// <exception cref="ArgumentOutOfRangeException">No such channel or ID.</exception>
        public ChannelStatus Channel(int channel, int id = -1)
        {
            NativeChannelStatus s;
            int status = NativeMethods.tessaran_simulator_channel(Live(), id, channel, out s);
            if (status != 0) throw new ArgumentOutOfRangeException("channel", LastMessage());
            return new ChannelStatus(s.Level, (LightMode)s.LightMode, s.On != 0);
        }

        /// <summary>New faults from the next command on: the fault properties of
        /// <paramref name="faults"/> (ReplyDelay, DropEvery, CloseAfter).</summary>
        /// <param name="faults">The faults.</param>
        public void SetFaults(SimulatorOptions faults)
        {
            if (faults == null) throw new ArgumentNullException("faults");
            var native = faults.ToNative(IntPtr.Zero);
            int status = NativeMethods.tessaran_simulator_set_faults(Live(), ref native);
            if (status != 0) throw new ArgumentException(LastMessage(), "faults");
        }

        /// <summary>Closes every connection and stops.</summary>
        public void Dispose()
        {
            if (handle == IntPtr.Zero) return;
            NativeMethods.tessaran_simulator_destroy(handle);
            handle = IntPtr.Zero;
        }

        private IntPtr Live()
        {
            if (handle == IntPtr.Zero) throw new ObjectDisposedException("Simulator");
            return handle;
        }

        private static string LastMessage()
        {
            return NativeMethods.FromUtf8(NativeMethods.tessaran_simulator_last_message());
        }
    }
}
