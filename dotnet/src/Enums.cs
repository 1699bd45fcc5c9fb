// The enumerations of the C interface in .NET naming, with the C interface's numbers.
namespace Tessaran
{
    /// <summary>Why a command was not accepted; <see cref="Ok"/> when it was. The numbers are
    /// the C interface's status codes.</summary>
    public enum ErrorCode
    {
        /// <summary>Accepted: no error.</summary>
        Ok = 0,
        /// <summary>All channels cannot take a dimmer or light-mode command.</summary>
        InvalidChDimmer = 1,
        /// <summary>All channels cannot take a light-mode command.</summary>
        InvalidChFlash = 2,
        /// <summary>All channels cannot take a status query.</summary>
        InvalidChCheckStatus = 3,
        /// <summary>The reply's length fits none of its forms.</summary>
        InvalidRcvLength = 4,
        /// <summary>The reply is of the wrong command.</summary>
        InvalidRcvCommand = 5,
        /// <summary>The reply's checksum does not match.</summary>
        InvalidRcvChecksum = 6,
        /// <summary>The reply names all channels.</summary>
        InvalidRcvOutRange = 7,
        /// <summary>No reply after every write of the command.</summary>
        Timeout = 8,
        /// <summary>An empty reply.</summary>
        NoData = 9,
        /// <summary>The command cannot be built.</summary>
        InvalidSndCommand = 10,
        /// <summary>The controller answered "N": the command was not carried out.</summary>
        ControllerRefused = 100,
        /// <summary>The controller's answer letter was neither "O" nor "N".</summary>
        NotAccepted = 101,
        /// <summary>Nothing listens at the address and port.</summary>
        ConnectionRefused = 120,
        /// <summary>No route to the host.</summary>
        HostUnreachable = 121,
        /// <summary>No connection within the connect timeout.</summary>
        ConnectTimeout = 122,
        /// <summary>The controller closed the connection.</summary>
        ClosedByController = 123,
        /// <summary>The connection ended, or the last write's timeout passed, inside a reply
        /// line (<see cref="Outcome.Unended"/> holds its bytes).</summary>
        ReplyWithoutLineEnd = 124,
        /// <summary>A reply line exceeded the line bound.</summary>
        ReplyTooLong = 125,
        /// <summary>Any other failure of the link.</summary>
        LinkError = 126,
        /// <summary>No connection is open (or it is being re-established).</summary>
        NotConnected = 127,
        /// <summary>Disconnect or the controller's disposal ended the call.</summary>
        Cancelled = 128,
        /// <summary>A channel outside 1 to 8, or beyond the series' channels.</summary>
        InvalidChannel = 140,
        /// <summary>A level outside the series' range.</summary>
        InvalidLevel = 141,
        /// <summary>A light mode outside the defined ones.</summary>
        InvalidLightMode = 142,
        /// <summary>The series has no such command.</summary>
        Unsupported = 143,
        /// <summary>An option is out of range (timeouts, writes, ID).</summary>
        InvalidOptions = 144,
        /// <summary>An address that cannot be written as four dotted numbers.</summary>
        InvalidAddress = 145,
        /// <summary>A blocking call made on the library's engine thread.</summary>
        WouldDeadlock = 146,
        /// <summary>No device at the serial line's path.</summary>
        NoSuchDevice = 160,
        /// <summary>Another process has the serial line open.</summary>
        DeviceBusy = 161,
        /// <summary>The line's driver refuses RS-485 mode.</summary>
        Rs485Refused = 162,
        /// <summary>The serial line hung up.</summary>
        LineHungUp = 163,
        /// <summary>A controller that cannot share the bus.</summary>
        BusMismatch = 164,
        /// <summary>The C interface refused a missing argument (not seen through this
        /// library).</summary>
        NullArgument = 200,
        /// <summary>A struct size the C interface refused (not seen through this
        /// library).</summary>
        BadSize = 201,
        /// <summary>A text did not fit its buffer (handled inside this library).</summary>
        BufferTooSmall = 202,
        /// <summary>An argument out of its range.</summary>
        InvalidArgument = 203,
        /// <summary>An address text that cannot be read.</summary>
        BadAddressText = 204,
        /// <summary>An outcome owned by the library.</summary>
        NotOwner = 205,
        /// <summary>The library ran out of memory.</summary>
        OutOfMemory = 206,
        /// <summary>A fault inside the library.</summary>
        Internal = 207,
        /// <summary>A station file with problems (C interface only so far).</summary>
        BadStationFile = 208,
        /// <summary>No controller or label of that name in a station (C interface only so
        /// far).</summary>
        NoSuchName = 209,
    }

    /// <summary>The controller's series.</summary>
    public enum Series
    {
        /// <summary>PD3 (the default).</summary>
        Pd3 = 0,
        /// <summary>PSB3: frames and replies as PD3.</summary>
        Psb3 = 1,
        /// <summary>PSCC: frames and replies as PD3.</summary>
        Pscc = 2,
        /// <summary>PFBR: one channel, its own commands.</summary>
        Pfbr = 3,
    }

    /// <summary>The resolution of PFBR dimmer levels.</summary>
    public enum Unit
    {
        /// <summary>10 bits: levels 0 to 1023 (the default).</summary>
        TenBit = 0,
        /// <summary>8 bits: levels 0 to 255.</summary>
        EightBit = 1,
    }

    /// <summary>A channel's light mode: continuous, or lit for a set time.</summary>
    public enum LightMode
    {
        /// <summary>Continuous lighting.</summary>
        Always = 0,
        /// <summary>40 μs.</summary>
        Us40 = 1,
        /// <summary>80 μs.</summary>
        Us80 = 2,
        /// <summary>120 μs.</summary>
        Us120 = 3,
        /// <summary>200 μs.</summary>
        Us200 = 4,
        /// <summary>600 μs.</summary>
        Us600 = 5,
        /// <summary>1 ms.</summary>
        Ms1 = 6,
        /// <summary>4 ms.</summary>
        Ms4 = 7,
        /// <summary>10 ms.</summary>
        Ms10 = 8,
        /// <summary>20 ms.</summary>
        Ms20 = 9,
        /// <summary>40 ms.</summary>
        Ms40 = 10,
    }

    /// <summary>What the over-current query said.</summary>
    public enum OverCurrent
    {
        /// <summary>Normal.</summary>
        Normal = 0,
        /// <summary>Over-current.</summary>
        Abnormal = 1,
        /// <summary>Any other answer.</summary>
        Unknown = 2,
    }

    /// <summary>Which value a query read back, in <see cref="Outcome.ValueKind"/>.</summary>
    public enum ValueKind
    {
        /// <summary>No value.</summary>
        None = 0,
        /// <summary><see cref="Outcome.ChannelStatus"/>.</summary>
        ChannelStatus = 1,
        /// <summary><see cref="Outcome.OverCurrent"/>.</summary>
        OverCurrent = 2,
        /// <summary>PFBR knob position in <see cref="Outcome.Value"/>.</summary>
        Knob = 3,
        /// <summary>PFBR commanded value in <see cref="Outcome.Value"/>.</summary>
        CommandValue = 4,
        /// <summary>PFBR version in <see cref="Outcome.Value"/>.</summary>
        Version = 5,
        /// <summary>PFBR status word in <see cref="Outcome.Value"/>.</summary>
        StatusWord = 6,
    }

    /// <summary>One of the controller's own network settings.</summary>
    public enum NetworkSetting
    {
        /// <summary>Its IP address.</summary>
        IpAddress = 0,
        /// <summary>Its subnet mask.</summary>
        SubnetMask = 1,
        /// <summary>The port it receives commands on.</summary>
        ReceivePort = 2,
        /// <summary>Its default gateway.</summary>
        DefaultGateway = 3,
        /// <summary>The address it replies to.</summary>
        ReturnAddress = 4,
        /// <summary>The port it replies to.</summary>
        ReturnPort = 5,
    }

    /// <summary>What happened, in a <see cref="ControllerEventArgs"/>.</summary>
    public enum ControllerEventKind
    {
        /// <summary>The connection is open.</summary>
        Connected = 0,
        /// <summary>A command's first write.</summary>
        Written = 1,
        /// <summary>A further write of the same command after a reply timeout.</summary>
        Retried = 2,
        /// <summary>A reply line taken as the answer of the command in flight.</summary>
        Reply = 3,
        /// <summary>Input thrown away (see <see cref="DiscardReason"/>).</summary>
        Discarded = 4,
        /// <summary>The connection was lost; the next attempt follows after a delay.</summary>
        Reconnecting = 5,
        /// <summary>A connect attempt or the connection failed.</summary>
        Failed = 6,
        /// <summary>Closed by Disconnect or by disposal.</summary>
        Disconnected = 7,
    }

    /// <summary>Why input was thrown away.</summary>
    public enum DiscardReason
    {
        /// <summary>Not a discard.</summary>
        None = 0,
        /// <summary>Bytes already waiting before a write.</summary>
        StaleInput = 1,
        /// <summary>A further reply to a retry write of a command already answered.</summary>
        RetryReply = 2,
        /// <summary>A reply whose channel field is not the command's.</summary>
        WrongChannel = 3,
        /// <summary>An EIA-485 reply carrying another controller's ID.</summary>
        WrongId = 4,
        /// <summary>A reply of a length the command in flight cannot get.</summary>
        WrongForm = 5,
        /// <summary>A line beyond the line bound.</summary>
        Overlong = 6,
        /// <summary>A line while no command was in flight.</summary>
        Unsolicited = 7,
    }
}
