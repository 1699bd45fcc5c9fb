// The C interface (tessaran/c/tessaran.h and the simulator's) as P/Invoke declarations. Struct
// layouts mirror the C structs field for field; every text crosses as UTF-8 bytes.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Tessaran
{
    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeChannelStatus
    {
        public int Level;
        public int LightMode;
        public int On;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeOutcome
    {
        public uint Size;
        public int Accepted;
        public int Status;
        public int Writes;
        public long ElapsedUs;
        public int ValueKind;
        public int Value;
        public NativeChannelStatus ChannelStatus;
        public IntPtr Texts;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeEvent
    {
        public uint Size;
        public int Kind;
        public IntPtr Text;
        public UIntPtr TextLength;
        public int Status;
        public int Write;
        public int Discard;
        public int DelayMs;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeControllerOptions
    {
        public uint Size;
        public IntPtr Address;
        public int Series;
        public int Protocol;
        public int Id;
        public int Checksum;
        public int Unit;
        public int ConnectTimeoutMs;
        public int ReplyTimeoutMs;
        public int WritesPerCommand;
        public int Reconnect;
        public int ReconnectDelayMinMs;
        public int ReconnectDelayMaxMs;
        public int Keepalive;
        public int KeepaliveIdleS;
        public int KeepaliveIntervalS;
        public int KeepaliveProbes;
        public IntPtr Observer;
        public IntPtr ObserverUser;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeAddress
    {
        public uint Size;
        public int Link;
        public int Port;
        public int Baud;
        public int Id;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeSimulatorOptions
    {
        public uint Size;
        public int Series;
        public int Port;
        public int ReplyChecksum;
        public int Unit;
        public IntPtr Ids;
        public int IdCount;
        public int ReplyDelayMs;
        public int DropEvery;
        public int CloseAfter;
        public int Knob;
        public int Version;
        public int StatusWord;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeNetworkSettings
    {
        public IntPtr IpAddress;
        public IntPtr SubnetMask;
        public IntPtr DefaultGateway;
        public int ReceivePort;
    }

    internal static class NativeMethods
    {
        private const string Library = "tessaran";
        private const string SimulatorLibrary = "tessaran_simulator";

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void Completion(IntPtr user, IntPtr outcome);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void Observer(IntPtr user, IntPtr nativeEvent);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern uint tessaran_version();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr tessaran_status_message(int status);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr tessaran_last_message();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_outcome_clear(ref NativeOutcome outcome);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_outcome_text(ref NativeOutcome outcome, int which,
                                                         out IntPtr text, out UIntPtr length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_outcome_text(IntPtr outcome, int which,
                                                         out IntPtr text, out UIntPtr length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_options_init(ref NativeControllerOptions o);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_create(ref NativeControllerOptions o,
                                                              out IntPtr controller);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_create_on_engine(
            IntPtr engine, ref NativeControllerOptions o, out IntPtr controller);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_destroy(IntPtr controller);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_engine_create(int threads, out IntPtr engine);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_engine_destroy(IntPtr engine);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_connected(IntPtr controller,
                                                                 out int connected);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_connect(IntPtr c, ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_connect_async(IntPtr c, Completion done,
                                                                     IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_disconnect(IntPtr c, ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_disconnect_async(IntPtr c, Completion done,
                                                                        IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_level(IntPtr c, int channel, int level,
                                                                 ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_level_async(IntPtr c, int channel,
                                                                       int level, Completion done,
                                                                       IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_light_mode(IntPtr c, int channel,
                                                                      int mode,
                                                                      ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_light_mode_async(
            IntPtr c, int channel, int mode, Completion done, IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_power(IntPtr c, int channel, int on,
                                                                 ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_power_async(IntPtr c, int channel,
                                                                       int on, Completion done,
                                                                       IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_power_all(IntPtr c, int on,
                                                                     ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_power_all_async(IntPtr c, int on,
                                                                           Completion done,
                                                                           IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_status(IntPtr c, int channel,
                                                              ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_status_async(IntPtr c, int channel,
                                                                    Completion done, IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_check_over_current(IntPtr c,
                                                                          ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_check_over_current_async(
            IntPtr c, Completion done, IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_init_all_channels(IntPtr c,
                                                                         ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_init_all_channels_async(
            IntPtr c, Completion done, IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_knob_value(IntPtr c, ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_knob_value_async(IntPtr c, Completion done,
                                                                        IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_command_value(IntPtr c,
                                                                     ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_command_value_async(IntPtr c,
                                                                           Completion done,
                                                                           IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_version(IntPtr c, ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_version_async(IntPtr c, Completion done,
                                                                     IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_status_word(IntPtr c, ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_status_word_async(IntPtr c,
                                                                         Completion done,
                                                                         IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_network_value(IntPtr c, int which,
                                                                         byte[] value,
                                                                         ref NativeOutcome o);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_network_value_async(
            IntPtr c, int which, byte[] value, Completion done, IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_controller_set_network(IntPtr c,
                                                                   ref NativeNetworkSettings s,
                                                                   ref NativeOutcome o);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_address_parse(byte[] text, ref NativeAddress address);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_address_canonical(byte[] text, byte[] buffer,
                                                              UIntPtr size, out UIntPtr needed);

        [DllImport(SimulatorLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_simulator_options_init(ref NativeSimulatorOptions o);
        [DllImport(SimulatorLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_simulator_create(ref NativeSimulatorOptions o,
                                                             out IntPtr simulator);
        [DllImport(SimulatorLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_simulator_destroy(IntPtr simulator);
        [DllImport(SimulatorLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_simulator_address(IntPtr simulator, byte[] buffer,
                                                              UIntPtr size, out UIntPtr needed);
        [DllImport(SimulatorLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_simulator_port(IntPtr simulator, out int port);
        [DllImport(SimulatorLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_simulator_set_faults(IntPtr simulator,
                                                                 ref NativeSimulatorOptions o);
        [DllImport(SimulatorLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_simulator_channel(IntPtr simulator, int id,
                                                              int channel,
                                                              out NativeChannelStatus status);
        [DllImport(SimulatorLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tessaran_simulator_commands_received(IntPtr simulator,
                                                                        out ulong count);
        [DllImport(SimulatorLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr tessaran_simulator_last_message();

        internal const int TextFrame = 0;
        internal const int TextCommandComment = 1;
        internal const int TextReply = 2;
        internal const int TextComment = 3;
        internal const int TextDecision = 4;
        internal const int TextUnended = 5;

        // The text's UTF-8 bytes with the NUL the C side expects.
        internal static byte[] Utf8(string text)
        {
            byte[] bytes = new byte[Encoding.UTF8.GetByteCount(text) + 1];
            Encoding.UTF8.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }

        // `length` bytes of UTF-8 at `text` as a string.
        internal static string FromUtf8(IntPtr text, int length)
        {
            if (text == IntPtr.Zero || length == 0) return string.Empty;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        // A NUL-terminated UTF-8 text as a string.
        internal static string FromUtf8(IntPtr text)
        {
            if (text == IntPtr.Zero) return string.Empty;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) ++length;
            return FromUtf8(text, length);
        }

        internal static string StatusMessage(int status)
        {
            return FromUtf8(tessaran_status_message(status));
        }

        internal static string LastMessage()
        {
            return FromUtf8(tessaran_last_message());
        }

        // The text a native call puts into the caller's buffer: asked for its size, then read.
        internal delegate int TextCall(byte[] buffer, UIntPtr size, out UIntPtr needed);

        internal static int ReadText(TextCall call, out string text)
        {
            UIntPtr needed;
            text = null;
            int status = call(null, UIntPtr.Zero, out needed);
            if (status != (int)ErrorCode.BufferTooSmall) return status;
            byte[] buffer = new byte[(int)needed.ToUInt32()];
            status = call(buffer, new UIntPtr((uint)buffer.Length), out needed);
            if (status == 0) text = Encoding.UTF8.GetString(buffer, 0, buffer.Length - 1);
            return status;
        }
    }
}
