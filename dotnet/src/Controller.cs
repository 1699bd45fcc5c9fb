// One controller behind a handle of the C interface.
//
// Lifetime: every call holds the handle (Enter/Exit) while it is inside the library; Dispose
// first disconnects (so blocking calls on other threads end with Cancelled), waits for those
// calls to leave, then destroys the handle, which ends the async calls still queued with
// Cancelled. The callbacks are static delegates, so the library never calls a collected one;
// per-call state travels in a GCHandle freed by its one completion.
using System;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;

namespace Tessaran
{
    /// <summary>One LED lighting controller. Every command returns an <see cref="Outcome"/>;
    /// controller and network failures are never thrown, only usage errors are (a channel, level
    /// or light mode out of range, a command the series lacks, a disposed controller). Commands
    /// go out one at a time in call order; every method may be called from any thread.
    /// Observer events are raised through the <see cref="SynchronizationContext"/> that was
    /// current when the controller was made (so WinForms and WPF handlers run on the UI thread),
    /// or on the library's thread when there was none: handlers must not block there.</summary>
    /// <example><code>
    /// using (var c = new Controller("tcp://127.0.0.1:40001"))
    /// {
    ///     c.Connect();
    ///     Outcome set = c.SetLevel(1, 100);
    ///     Console.WriteLine(set.Accepted ? "set" : set.Error.Message);
    /// }
    /// </code></example>
    public sealed class Controller : IDisposable
    {
        private static readonly NativeMethods.Completion CompletionCallback = OnCompletion;
        private static readonly NativeMethods.Completion IgnoreCallback = (user, outcome) => AdoptThread();
        private static readonly NativeMethods.Observer ObserverCallback = OnEvent;

        [ThreadStatic] private static int inEvent;  // inside an event raised on this thread
        [ThreadStatic] private static bool calledIn;  // this thread has called the library
        [ThreadStatic] private static bool seen;      // this thread has run a callback

        private readonly object gate = new object();
        private readonly ThreadLocal<int> depth = new ThreadLocal<int>();
        private readonly SynchronizationContext context;
        private GCHandle self;
        private IntPtr handle;
        private int busy;
        private bool disposed;
        private bool destroyWhenIdle;

        /// <summary>A controller at the address, with the default options; not yet
        /// connected.</summary>
        /// <param name="address">"tcp://HOST:PORT", "tcp://HOST:PORT#ID" or
        /// "serial:DEVICE?...".</param>
        /// <exception cref="ArgumentException">The address cannot be read.</exception>
        public Controller(string address) : this(new ControllerOptions { Address = address })
        {
        }

        /// <summary>A controller as the options say; not yet connected.</summary>
        /// <param name="options">How to reach and talk to it.</param>
        /// <exception cref="ArgumentNullException">No options or no address.</exception>
        /// <exception cref="ArgumentException">The address cannot be read.</exception>
        /// <exception cref="InvalidOperationException">The native library is of another major
        /// version.</exception>
        public Controller(ControllerOptions options)
        {
            if (options == null) throw new ArgumentNullException("options");
            if (options.Address == null) throw new ArgumentNullException("options.Address");
            if (!Library.Compatible)
                throw new InvalidOperationException("the native library's C interface is version " +
                                                    Library.CInterfaceVersion + ", not major " +
                                                    Library.CInterfaceMajor);
            context = SynchronizationContext.Current;
            self = GCHandle.Alloc(this);
            byte[] address = NativeMethods.Utf8(options.Address);
            GCHandle pinned = GCHandle.Alloc(address, GCHandleType.Pinned);
            try
            {
                var native = options.ToNative(pinned.AddrOfPinnedObject(),
                                              Marshal.GetFunctionPointerForDelegate(ObserverCallback),
                                              GCHandle.ToIntPtr(self));
                IntPtr engine = Engine.Acquire();
                int status = NativeMethods.tessaran_controller_create_on_engine(engine, ref native,
                                                                                out handle);
                if (status != 0)
                {
                    string problem = NativeMethods.LastMessage();
                    Engine.Release();
                    self.Free();
                    throw new ArgumentException(problem, "options");
                }
            }
            finally
            {
                pinned.Free();
            }
        }

        /// <summary>The connection is open.</summary>
        public event EventHandler<ControllerEventArgs> Connected;
        /// <summary>A command's first write.</summary>
        public event EventHandler<ControllerEventArgs> Written;
        /// <summary>A further write of a command after a reply timeout.</summary>
        public event EventHandler<ControllerEventArgs> Retried;
        /// <summary>A reply line taken as the answer of the command in flight.</summary>
        public event EventHandler<ControllerEventArgs> Reply;
        /// <summary>Input thrown away; <see cref="ControllerEventArgs.Discard"/> says
        /// why.</summary>
        public event EventHandler<ControllerEventArgs> Discarded;
        /// <summary>The connection was lost; the next attempt follows after
        /// <see cref="ControllerEventArgs.Delay"/>.</summary>
        public event EventHandler<ControllerEventArgs> Reconnecting;
        /// <summary>A connect attempt or the connection failed.</summary>
        public event EventHandler<ControllerEventArgs> Failed;
        /// <summary>The connection was closed by Disconnect or disposal.</summary>
        public event EventHandler<ControllerEventArgs> Disconnected;

        /// <summary>Whether the connection is open now.</summary>
        /// <exception cref="ObjectDisposedException">The controller was disposed.</exception>
        public bool IsConnected
        {
            get
            {
                Enter();
                try
                {
                    int connected;
                    NativeMethods.tessaran_controller_connected(handle, out connected);
                    return connected != 0;
                }
                finally
                {
                    Exit();
                }
            }
        }

        /// <summary>Opens the connection, waiting up to the connect timeout.</summary>
        /// <returns>Accepted, or why not (ConnectionRefused, ConnectTimeout, ...).</returns>
        public Outcome Connect()
        {
            return Run(NativeMethods.tessaran_controller_connect);
        }

        /// <summary>Opens the connection without blocking.</summary>
        /// <param name="cancel">Cancels the wait (the attempt itself goes on).</param>
        /// <returns>The outcome, when known.</returns>
        public Task<Outcome> ConnectAsync(CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync(NativeMethods.tessaran_controller_connect_async, cancel);
        }

        /// <summary>Closes the connection and stops reconnecting; commands queued or in flight
        /// end with <see cref="ErrorCode.Cancelled"/>.</summary>
        /// <returns>The outcome.</returns>
        public Outcome Disconnect()
        {
            return Run(NativeMethods.tessaran_controller_disconnect);
        }

        /// <summary>Closes the connection without blocking.</summary>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome, when known.</returns>
        public Task<Outcome> DisconnectAsync(CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync(NativeMethods.tessaran_controller_disconnect_async, cancel);
        }

        /// <summary>Sets the dimmer level of a channel and waits for the reply.</summary>
        /// <param name="channel">1 to 8 (PFBR: 1).</param>
        /// <param name="level">0 to 255; 10-bit PFBR 0 to 1023.</param>
        /// <returns>Accepted, or why not.</returns>
        /// <exception cref="ArgumentOutOfRangeException">The channel or level is out of the
        /// series' range (nothing was sent).</exception>
        public Outcome SetLevel(int channel, int level)
        {
            return Run((IntPtr h, ref NativeOutcome o) =>
                NativeMethods.tessaran_controller_set_level(h, channel, level, ref o));
        }

        /// <summary>Sets the dimmer level of a channel without blocking.</summary>
        /// <param name="channel">1 to 8 (PFBR: 1).</param>
        /// <param name="level">0 to 255; 10-bit PFBR 0 to 1023.</param>
        /// <param name="cancel">Cancels the wait: the task ends as cancelled, the command
        /// (already queued) still goes out.</param>
        /// <returns>The outcome; faulted with <see cref="ArgumentOutOfRangeException"/> for a
        /// channel or level out of range.</returns>
        public Task<Outcome> SetLevelAsync(int channel, int level,
                                           CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync((h, done, user) =>
                NativeMethods.tessaran_controller_set_level_async(h, channel, level, done, user),
                cancel);
        }

        /// <summary>Sets the light mode of a channel; not PFBR.</summary>
        /// <param name="channel">1 to 8.</param>
        /// <param name="mode">The light mode.</param>
        /// <returns>Accepted, or why not.</returns>
        /// <exception cref="ArgumentOutOfRangeException">Channel or mode out of range.</exception>
        /// <exception cref="NotSupportedException">The series has no light modes.</exception>
        public Outcome SetLightMode(int channel, LightMode mode)
        {
            return Run((IntPtr h, ref NativeOutcome o) =>
                NativeMethods.tessaran_controller_set_light_mode(h, channel, (int)mode, ref o));
        }

        /// <summary>Sets the light mode of a channel without blocking; not PFBR.</summary>
        /// <param name="channel">1 to 8.</param>
        /// <param name="mode">The light mode.</param>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> SetLightModeAsync(int channel, LightMode mode,
                                               CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync((h, done, user) =>
                NativeMethods.tessaran_controller_set_light_mode_async(h, channel, (int)mode, done,
                                                                       user), cancel);
        }

        /// <summary>Switches a channel on or off.</summary>
        /// <param name="channel">1 to 8 (PFBR: 1).</param>
        /// <param name="on">On or off.</param>
        /// <returns>Accepted, or why not.</returns>
        /// <exception cref="ArgumentOutOfRangeException">The channel is out of range.</exception>
        public Outcome SetPower(int channel, bool on)
        {
            return Run((IntPtr h, ref NativeOutcome o) =>
                NativeMethods.tessaran_controller_set_power(h, channel, on ? 1 : 0, ref o));
        }

        /// <summary>Switches a channel on or off without blocking.</summary>
        /// <param name="channel">1 to 8 (PFBR: 1).</param>
        /// <param name="on">On or off.</param>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> SetPowerAsync(int channel, bool on,
                                           CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync((h, done, user) =>
                NativeMethods.tessaran_controller_set_power_async(h, channel, on ? 1 : 0, done,
                                                                  user), cancel);
        }

        /// <summary>Switches every channel on or off with one command; not PFBR.</summary>
        /// <param name="on">On or off.</param>
        /// <returns>Accepted, or why not.</returns>
        /// <exception cref="NotSupportedException">PFBR has no such command.</exception>
        public Outcome SetPowerAll(bool on)
        {
            return Run((IntPtr h, ref NativeOutcome o) =>
                NativeMethods.tessaran_controller_set_power_all(h, on ? 1 : 0, ref o));
        }

        /// <summary>Switches every channel on or off without blocking; not PFBR.</summary>
        /// <param name="on">On or off.</param>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> SetPowerAllAsync(bool on,
                                              CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync((h, done, user) =>
                NativeMethods.tessaran_controller_set_power_all_async(h, on ? 1 : 0, done, user),
                cancel);
        }

        /// <summary>Reads back a channel's level, light mode and power state; not
        /// PFBR.</summary>
        /// <param name="channel">1 to 8.</param>
        /// <returns>The outcome, with <see cref="Outcome.ChannelStatus"/> when read.</returns>
        /// <exception cref="ArgumentOutOfRangeException">The channel is out of range.</exception>
        public Outcome Status(int channel)
        {
            return Run((IntPtr h, ref NativeOutcome o) =>
                NativeMethods.tessaran_controller_status(h, channel, ref o));
        }

        /// <summary>Reads back a channel's state without blocking; not PFBR.</summary>
        /// <param name="channel">1 to 8.</param>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome, with <see cref="Outcome.ChannelStatus"/> when read.</returns>
        public Task<Outcome> StatusAsync(int channel,
                                         CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync((h, done, user) =>
                NativeMethods.tessaran_controller_status_async(h, channel, done, user), cancel);
        }

        /// <summary>Asks for the over-current state; not PFBR.</summary>
        /// <returns>The outcome, with <see cref="Outcome.OverCurrent"/> when read.</returns>
        public Outcome CheckOverCurrent()
        {
            return Run(NativeMethods.tessaran_controller_check_over_current);
        }

        /// <summary>Asks for the over-current state without blocking; not PFBR.</summary>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> CheckOverCurrentAsync(
            CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync(NativeMethods.tessaran_controller_check_over_current_async, cancel);
        }

        /// <summary>Initialises all channels; not PFBR.</summary>
        /// <returns>Accepted, or why not.</returns>
        public Outcome InitAllChannels()
        {
            return Run(NativeMethods.tessaran_controller_init_all_channels);
        }

        /// <summary>Initialises all channels without blocking; not PFBR.</summary>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> InitAllChannelsAsync(
            CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync(NativeMethods.tessaran_controller_init_all_channels_async, cancel);
        }

        /// <summary>PFBR: reads the operating-knob value.</summary>
        /// <returns>The outcome, with <see cref="Outcome.Value"/> when read.</returns>
        public Outcome KnobValue()
        {
            return Run(NativeMethods.tessaran_controller_knob_value);
        }

        /// <summary>PFBR: reads the operating-knob value without blocking.</summary>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> KnobValueAsync(CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync(NativeMethods.tessaran_controller_knob_value_async, cancel);
        }

        /// <summary>PFBR: reads the commanded setting value.</summary>
        /// <returns>The outcome, with <see cref="Outcome.Value"/> when read.</returns>
        public Outcome CommandValue()
        {
            return Run(NativeMethods.tessaran_controller_command_value);
        }

        /// <summary>PFBR: reads the commanded setting value without blocking.</summary>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> CommandValueAsync(
            CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync(NativeMethods.tessaran_controller_command_value_async, cancel);
        }

        /// <summary>PFBR: reads the version.</summary>
        /// <returns>The outcome, with <see cref="Outcome.Value"/> when read.</returns>
        public Outcome Version()
        {
            return Run(NativeMethods.tessaran_controller_version);
        }

        /// <summary>PFBR: reads the version without blocking.</summary>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> VersionAsync(CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync(NativeMethods.tessaran_controller_version_async, cancel);
        }

        /// <summary>PFBR: reads the status word.</summary>
        /// <returns>The outcome, with <see cref="Outcome.Value"/> when read.</returns>
        public Outcome StatusWord()
        {
            return Run(NativeMethods.tessaran_controller_status_word);
        }

        /// <summary>PFBR: reads the status word without blocking.</summary>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> StatusWordAsync(CancellationToken cancel = default(CancellationToken))
        {
            return RunAsync(NativeMethods.tessaran_controller_status_word_async, cancel);
        }

        /// <summary>Writes one of the controller's network settings.</summary>
        /// <param name="which">Which setting.</param>
        /// <param name="value">An address dotted ("192.168.0.2") or a port as decimal
        /// text.</param>
        /// <returns>Accepted, or why not.</returns>
        /// <exception cref="ArgumentNullException">No value.</exception>
        /// <exception cref="ArgumentException">An address that cannot be written as four
        /// dotted numbers.</exception>
        public Outcome SetNetworkValue(NetworkSetting which, string value)
        {
            byte[] text = NativeMethods.Utf8(NotNull(value, "value"));
            return Run((IntPtr h, ref NativeOutcome o) =>
                NativeMethods.tessaran_controller_set_network_value(h, (int)which, text, ref o));
        }

        /// <summary>Writes one of the controller's network settings without blocking.</summary>
        /// <param name="which">Which setting.</param>
        /// <param name="value">An address dotted or a port as decimal text.</param>
        /// <param name="cancel">Cancels the wait.</param>
        /// <returns>The outcome.</returns>
        public Task<Outcome> SetNetworkValueAsync(NetworkSetting which, string value,
                                                  CancellationToken cancel = default(CancellationToken))
        {
            byte[] text = NativeMethods.Utf8(NotNull(value, "value"));
            return RunAsync((h, done, user) =>
                NativeMethods.tessaran_controller_set_network_value_async(h, (int)which, text,
                                                                          done, user), cancel);
        }

        /// <summary>Writes address, mask, receive port and gateway in one frame.</summary>
        /// <param name="ipAddress">Dotted, e.g. "192.168.0.2".</param>
        /// <param name="subnetMask">Dotted.</param>
        /// <param name="defaultGateway">Dotted.</param>
        /// <param name="receivePort">The port it is to receive commands on.</param>
        /// <returns>Accepted, or why not.</returns>
        public Outcome SetNetwork(string ipAddress, string subnetMask, string defaultGateway,
                                  int receivePort)
        {
            var texts = new[] { NativeMethods.Utf8(NotNull(ipAddress, "ipAddress")),
                                NativeMethods.Utf8(NotNull(subnetMask, "subnetMask")),
                                NativeMethods.Utf8(NotNull(defaultGateway, "defaultGateway")) };
            var pins = new GCHandle[texts.Length];
            for (int i = 0; i < texts.Length; ++i)
                pins[i] = GCHandle.Alloc(texts[i], GCHandleType.Pinned);
            try
            {
                var settings = new NativeNetworkSettings
                {
                    IpAddress = pins[0].AddrOfPinnedObject(),
                    SubnetMask = pins[1].AddrOfPinnedObject(),
                    DefaultGateway = pins[2].AddrOfPinnedObject(),
                    ReceivePort = receivePort,
                };
                return Run((IntPtr h, ref NativeOutcome o) =>
                    NativeMethods.tessaran_controller_set_network(h, ref settings, ref o));
            }
            finally
            {
                foreach (GCHandle pin in pins) pin.Free();
            }
        }

        /// <summary>Ends every command still queued or in flight with
        /// <see cref="ErrorCode.Cancelled"/> (their tasks complete with that outcome, blocking
        /// calls on other threads return it), closes the connection and releases the
        /// controller. No event is raised after it has returned, unless it was called from
        /// inside an event handler while calls were in flight: the controller is then released
        /// when the last of them returns.</summary>
        public void Dispose()
        {
            lock (gate)
            {
                if (disposed) return;
                disposed = true;
            }
            // Blocking calls on other threads end with Cancelled and leave.
            NativeMethods.tessaran_controller_disconnect_async(handle, IgnoreCallback, IntPtr.Zero);
            lock (gate)
            {
                // On the library's own thread, waiting for other calls could wait for itself.
                while (busy > depth.Value && inEvent == 0) Monitor.Wait(gate);
                if (busy > 0)
                {
                    destroyWhenIdle = true;
                    return;
                }
            }
            Destroy();
        }

        private void Destroy()
        {
            NativeMethods.tessaran_controller_destroy(handle);
            handle = IntPtr.Zero;
            self.Free();
            if (inEvent > 0) ThreadPool.QueueUserWorkItem(_ => Engine.Release());
            else Engine.Release();
        }

        // The controllers' engine, made for the first live controller and dropped with the
        // last: the runtime waits at exit for every thread that ran a callback, so the
        // library's thread must end when no controller is left (the shared engine's never
        // does). Not dropped on the engine's own thread.
        private static class Engine
        {
            private static readonly object Gate = new object();
            private static IntPtr engine;
            private static int users;

            public static IntPtr Acquire()
            {
                lock (Gate)
                {
                    if (users == 0)
                    {
                        int status = NativeMethods.tessaran_engine_create(1, out engine);
                        if (status != 0)
                            throw new InvalidOperationException(NativeMethods.StatusMessage(status));
                    }
                    ++users;
                    return engine;
                }
            }

            public static void Release()
            {
                lock (Gate)
                {
                    if (--users > 0) return;
                    NativeMethods.tessaran_engine_destroy(engine);
                    engine = IntPtr.Zero;
                }
            }
        }

        private void Enter()
        {
            lock (gate)
            {
                if (disposed) throw new ObjectDisposedException("Controller");
                calledIn = true;
                ++busy;
                depth.Value = depth.Value + 1;
            }
        }

        private void Exit()
        {
            bool destroy;
            lock (gate)
            {
                --busy;
                depth.Value = depth.Value - 1;
                destroy = busy == 0 && destroyWhenIdle;
                Monitor.PulseAll(gate);
            }
            if (destroy) Destroy();
        }

        private delegate int BlockingCall(IntPtr controller, ref NativeOutcome outcome);

        private delegate int AsyncCall(IntPtr controller, NativeMethods.Completion done,
                                       IntPtr user);

        private Outcome Run(BlockingCall call)
        {
            Enter();
            try
            {
                NativeOutcome native = Outcome.NewNative();
                call(handle, ref native);
                return Checked(Outcome.Take(ref native));
            }
            finally
            {
                Exit();
            }
        }

        private Task<Outcome> RunAsync(AsyncCall call, CancellationToken cancel)
        {
            var pending = new PendingCall();
            if (cancel.IsCancellationRequested)
            {
                pending.Result.TrySetCanceled();
                return pending.Result.Task;
            }
            Enter();
            GCHandle state = GCHandle.Alloc(pending);
            try
            {
                pending.Registration = cancel.Register(() => pending.Result.TrySetCanceled());
                int status = call(handle, CompletionCallback, GCHandle.ToIntPtr(state));
                if (status != 0)  // refused before it was queued: its completion will not run
                {
                    state.Free();
                    pending.Registration.Dispose();
                    throw new InvalidOperationException(NativeMethods.StatusMessage(status));
                }
            }
            finally
            {
                Exit();
            }
            return pending.Result.Task;
        }

        // Usage errors become exceptions; everything else is the outcome.
        private static Exception UsageError(Outcome outcome)
        {
            switch (outcome.Error.Code)
            {
                case ErrorCode.InvalidChannel:
                    return new ArgumentOutOfRangeException("channel", outcome.Error.Message);
                case ErrorCode.InvalidLevel:
                    return new ArgumentOutOfRangeException("level", outcome.Error.Message);
                case ErrorCode.InvalidLightMode:
                    return new ArgumentOutOfRangeException("mode", outcome.Error.Message);
                case ErrorCode.InvalidAddress:
                    return new ArgumentException(outcome.Error.Message, "value");
                case ErrorCode.Unsupported:
                    return new NotSupportedException(outcome.Error.Message);
                case ErrorCode.WouldDeadlock:
                    return new InvalidOperationException(outcome.Error.Message);
                default:
                    return null;
            }
        }

        private static Outcome Checked(Outcome outcome)
        {
            Exception usage = UsageError(outcome);
            if (usage != null) throw usage;
            return outcome;
        }

        private static T NotNull<T>(T value, string name) where T : class
        {
            if (value == null) throw new ArgumentNullException(name);
            return value;
        }

        private sealed class PendingCall
        {
            public readonly TaskCompletionSource<Outcome> Result =
                new TaskCompletionSource<Outcome>(TaskCreationOptions.RunContinuationsAsynchronously);
            public CancellationTokenRegistration Registration;
        }

        // The runtime adopts a library thread on its first callback, and would wait for it at
        // exit as for a thread of the program's own: the library's threads are background ones.
        private static void AdoptThread()
        {
            if (seen) return;
            seen = true;
            if (!calledIn) Thread.CurrentThread.IsBackground = true;
        }

        // On an engine thread, exactly once per queued call.
        private static void OnCompletion(IntPtr user, IntPtr native)
        {
            AdoptThread();
            GCHandle state = GCHandle.FromIntPtr(user);
            var pending = (PendingCall)state.Target;
            state.Free();
            try
            {
                Outcome outcome = Outcome.Read(native);
                Exception usage = UsageError(outcome);
                if (usage != null) pending.Result.TrySetException(usage);
                else pending.Result.TrySetResult(outcome);
            }
            catch (Exception e)
            {
                pending.Result.TrySetException(e);
            }
            pending.Registration.Dispose();
        }

        // On an engine thread (or the calling thread of a blocking command), one at a time.
        private static void OnEvent(IntPtr user, IntPtr native)
        {
            AdoptThread();
            try
            {
                var controller = (Controller)GCHandle.FromIntPtr(user).Target;
                var e = (NativeEvent)Marshal.PtrToStructure(native, typeof(NativeEvent));
                var args = new ControllerEventArgs(
                    (ControllerEventKind)e.Kind,
                    NativeMethods.FromUtf8(e.Text, (int)e.TextLength.ToUInt32()),
                    new Error((ErrorCode)e.Status, NativeMethods.StatusMessage(e.Status)),
                    e.Write, (DiscardReason)e.Discard, TimeSpan.FromMilliseconds(e.DelayMs));
                ++inEvent;
                try
                {
                    controller.Raise(args);
                }
                finally
                {
                    --inEvent;
                }
            }
            catch (Exception e)
            {
                // A handler's exception must not unwind through the library: it surfaces on the
                // thread pool as any unhandled exception would.
                ExceptionDispatchInfo failure = ExceptionDispatchInfo.Capture(e);
                ThreadPool.QueueUserWorkItem(_ => failure.Throw());
            }
        }

        private EventHandler<ControllerEventArgs> HandlerOf(ControllerEventKind kind)
        {
            switch (kind)
            {
                case ControllerEventKind.Connected: return Connected;
                case ControllerEventKind.Written: return Written;
                case ControllerEventKind.Retried: return Retried;
                case ControllerEventKind.Reply: return Reply;
                case ControllerEventKind.Discarded: return Discarded;
                case ControllerEventKind.Reconnecting: return Reconnecting;
                case ControllerEventKind.Failed: return Failed;
                case ControllerEventKind.Disconnected: return Disconnected;
                default: return null;
            }
        }

        private void Raise(ControllerEventArgs args)
        {
            EventHandler<ControllerEventArgs> handler = HandlerOf(args.Kind);
            if (handler == null) return;
            if (context == null) handler(this, args);
            else context.Post(_ => handler(this, args), null);
        }
    }
}
