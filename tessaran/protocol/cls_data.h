#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessaran/export.h"

/// Everything public in Tessaran: the session, the settings and protocol, the transport and
/// its event loop, message boxes and outputs, and the address helpers.
namespace Tessaran {

/// The settings of one controller connection, and every operation of the controllers' command
/// language: building each command frame, checking and explaining each reply, building and
/// checking the network-settings commands, and reading a command frame back.
///
/// The operations need no connection and keep no state between calls: each reads the record's
/// properties at the moment it runs and hands its texts back through reference parameters (a
/// built frame in `strret`, a readable Korean comment in `comment`, a decision mark in
/// `decision`), after first emptying them. They return an ErrorCode and throw nothing. The
/// result says whether a line could be taken, not what the controller did: a refusal is
/// #NoError with a comment that begins "NG " and the decision "×".
///
/// @code
/// Tessaran::ClsData data;                      // PD3 series, TCP/IP, checksum on
/// data.setMode(Tessaran::ClsData::ModeLight);
/// data.setChannel(Tessaran::ClsData::Ch4);
/// data.setLightMode4(Tessaran::ClsData::_600us);
/// std::string frame, comment;
/// data.MakeSendCommand(frame, comment);        // "@03S055B\r\n", "L4 발광 모드 600μs"
/// @endcode
///
/// Every property is a getter with the property's name and a setter "set" + the name with its
/// first letter in upper case. No setter tests a range: any value is stored and kept. The
/// frames, replies and texts are documented with worked examples in docs/protocol.md.
///
/// Threads: number-valued properties are atomic, so a reply check on the receive thread may
/// read them while the host thread writes; text properties belong to one thread at a time.
class TESSARAN_API ClsData {
 public:
  /// The controller series, the value of powerSeries(). Only #PowerSeriesPFBR changes what
  /// the operations do; every other value, any other number included, takes the shared
  /// PD3/PSB3/PSCC rules.
  enum PowerType : int32_t {
    PowerSeriesPD3 = 0,   ///< PD3 series (the default).
    PowerSeriesPSB3 = 1,  ///< PSB3 series: frames and replies as PD3.
    PowerSeriesPSCC = 2,  ///< PSCC series: frames and replies as PD3.
    PowerSeriesPFBR = 3   ///< PFBR series: one channel, its own commands and reply rules.
  };
  /// The connection kind, the value of protcol() and the `protcolSet` argument of the checks.
  enum ProtcolType : int32_t {
    ProtcolTcpIp = 0,  ///< TCP/IP (the default).
    ProtcolUdpIp = 1,  ///< UDP/IP: frames and replies as TCP/IP.
    /// A controller addressed by ID on an EIA-485 line: commands carry the ID field, replies
    /// a two-character pair after their data.
    ProtcolEia485 = 2
  };
  /// The command to build, the value of mode() and of CmdSetting::mode.
  enum ModeType : int32_t {
    ModeDimmer = 0,              ///< Dimmer level: "F" and the level.
    ModeLight = 1,               ///< Light mode: "S" and the mode (PD3/PSB3/PSCC only).
    ModePowerOnOff = 2,          ///< Power on or off: "L1" or "L0".
    ModeCheckSettingStatus = 3,  ///< Setting-status query: "M" (PD3/PSB3/PSCC only).
    ModeCheckOverCurrent = 4,    ///< Over-current query: "C" (PD3/PSB3/PSCC only).
    ModeInitAllChannel = 5,      ///< Initialise all channels: "R" (PD3/PSB3/PSCC only).
    ModeKnobStatus = 6,          ///< Operating-knob value query: "QV" (PFBR only).
    ModeCommandStatus = 7,       ///< Commanded-value query: "QF" (PFBR only).
    ModeVersionCheck = 8,        ///< Version query: "V" (PFBR only).
    ModeStatusCheck = 9,         ///< Status query: "QS" (PFBR only).
    ModeErrorReset = 10          ///< Error reset: no encoder builds it (an empty body).
  };
  /// The target channel, the value of channel() and of CmdSetting::channel. Channels count
  /// from 0; the labels in the comments count from 1 ("L1" for #Ch1).
  enum ChannelType : int32_t {
    Ch1 = 0,   ///< Channel 1, label "L1", channel field "00".
    Ch2 = 1,   ///< Channel 2, label "L2", channel field "01".
    Ch3 = 2,   ///< Channel 3, label "L3", channel field "02".
    Ch4 = 3,   ///< Channel 4, label "L4", channel field "03".
    Ch5 = 4,   ///< Channel 5, label "L5", channel field "04".
    Ch6 = 5,   ///< Channel 6, label "L6", channel field "05".
    Ch7 = 6,   ///< Channel 7, label "L7", channel field "06".
    Ch8 = 7,   ///< Channel 8, label "L8", channel field "07".
    ChAll = 8  ///< All channels, label "모든 채널", channel field "FF" (power command only).
  };
  /// A channel's light mode: continuous, or lit for a set time. The label is what the
  /// comments show.
  enum LightType : int32_t {
    Always = 0,  ///< Continuous lighting, label "상시 발광".
    _40us = 1,   ///< 40 μs, label "40μs".
    _80us = 2,   ///< 80 μs, label "80μs".
    _120us = 3,  ///< 120 μs, label "120μs".
    _200us = 4,  ///< 200 μs, label "200μs".
    _600us = 5,  ///< 600 μs, label "600μs".
    _1ms = 6,    ///< 1 ms, label "1ms".
    _4ms = 7,    ///< 4 ms, label "4ms".
    _10ms = 8,   ///< 10 ms, label "10ms".
    _20ms = 9,   ///< 20 ms, label "20ms".
    _40ms = 10   ///< 40 ms, label "40ms".
  };
  /// A channel's power state.
  enum OnOffType : int32_t {
    TypeOn = 1,  ///< On: the power command "L1", label "ON".
    TypeOff = 0  ///< Off: the power command "L0", label "OFF".
  };
  /// The resolution of PFBR dimmer levels, the value of unit().
  enum UnitChoice : int32_t {
    _10bit = 0,  ///< 10 bits: levels 0 to 1023, sent in 4 digits (the default).
    _8bit = 1    ///< 8 bits: levels 0 to 255, sent in 3 digits; any other value counts as this.
  };
  /// The result of every protocol operation and of a receive. It says whether a line could be
  /// taken, not what the controller did: a refusal is #NoError with a comment "NG ...".
  enum ErrorCode : int32_t {
    NoError = 0,  ///< Done: a frame was built, or a line was taken.
    /// A channel the command cannot take: all channels for a dimmer (or, in a PD3 reply check,
    /// light-mode) command, or a dimmer line out of range when read back.
    InvalidChDimmer = 1,
    /// All channels for a light-mode command, or a light-mode, power or setting-status line out
    /// of range when read back.
    InvalidChFlash = 2,
    InvalidChCheckStatus = 3,  ///< All channels for a setting-status query.
    InvalidRcvLength = 4,  ///< A reply whose length fits none of its forms ("수신 명령 길이 오류").
    InvalidRcvCommand = 5,  ///< Declared for hosts; no operation returns it.
    /// A checksum that does not match: of a reply ("수신 체크섬 오류") or of a command line read
    /// back ("전송 체크섬 오류").
    InvalidRcvChecksum = 6,
    /// A reply naming all channels ("FF") for a single-channel command ("전 채널 지정할
    /// 수없는").
    InvalidRcvOutRange = 7,
    Timeout = 8,            ///< A receive ended without a reply (the transport's callback).
    NoData = 9,             ///< The reply or command text to check is empty.
    InvalidSndCommand = 10  ///< A command line that is no well-formed frame ("전송 데이터 이상").
  };
  /// How a host's command list takes a new line; kept for the host, read by no operation.
  enum dataActiveType : int32_t {
    TypeOverWrite = 0,  ///< The active line is overwritten (the default).
    TypeInsert = 1      ///< A line is inserted.
  };
  /// Which network setting MakeSendCommandComSet() writes, the value of
  /// communicationSetting(). The command letters do not follow the order of the values.
  enum CommunicationSettingType : int32_t {
    IpAddress = 0,       ///< The controller's IP address, "E01" from ipAddressSet().
    SubnetMask = 1,      ///< Its subnet mask, "E02" from subNetMask().
    ReceivePort = 2,     ///< The port it receives commands on, "E04" from receivePortNo().
    DefaultGatWay = 3,   ///< Its default gateway, "E03" from defaultGateway().
    ReturnAddress = 4,   ///< The address it replies to, "E05" from returnIpAddress().
    ReturnPort = 5,      ///< The port it replies to, "E06" from returnPortNo().
    IpSubnetGateWay = 6  ///< Address, mask, receive port and gateway in one frame.
  };

  /// A window rectangle kept for a host; read by no operation.
  struct Rectangle {
    /// Position (x, y) and size (width, height); all 0 at first. @{
    int32_t x = 0, y = 0, width = 0, height = 0;
    /// @}
    /// Equal when all four values are.
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
  };

  /// One command as sent: what the reply checks compare a reply with, and what
  /// AnalyzeSendCommand() fills. A new one is all zero (so #powerOnOff is #TypeOff).
  struct CmdSetting {
    int32_t mode = 0;                ///< The command, a #ModeType value.
    int32_t channel = 0;             ///< The channel, a #ChannelType value.
    int32_t dimmer = 0;              ///< The dimmer level.
    int32_t lightMode = 0;           ///< The light mode, a #LightType value.
    OnOffType powerOnOff = TypeOff;  ///< The power state.
    /// Stores mode, channel, dimmer and light mode 0 and the power state #TypeOn.
    void initSetting();
    /// Equal when all five fields are.
    friend bool operator==(const CmdSetting&, const CmdSetting&) = default;
  };

  /// One line of a host's command-list run, kept for hosts: the library only resets it.
  struct SessionSetting {
    int32_t lineno = 0;                  ///< Line number.
    ProtcolType protcol = ProtcolTcpIp;  ///< Connection kind of the line.
    std::string ip_id;                   ///< IP address or controller ID.
    std::string rcvport_comport;         ///< Receive port or serial port.
    std::string sndcommand;              ///< Command frame sent.
    std::string comment;                 ///< Readable comment of the command.
    int32_t interval = 0;                ///< Interval before the next line.
    std::string datetimedata;            ///< Date and time text.
    std::string rcvcommand;              ///< Reply line received.
    std::string commandresult;           ///< Result text.
    /// Stores line number 1, #ProtcolTcpIp, interval 0 and empty texts.
    void initSetting();
  };

  /// Channels of a controller: `dimmer` to `dimmer8` and their kin.
  static constexpr int kChannels = 8;

  /// A record with the defaults: PD3, TCP/IP, checksum on, ID 0, dimmer command for channel 1
  /// at level 0, continuous light, channel 1 on and channels 2 to 8 off, and the network
  /// settings 192.168.0.2, 255.255.255.0, 192.168.0.1, port 40001, replies to 192.168.0.16
  /// port 30001.
  ClsData();
  ClsData(const ClsData&) = delete;             ///< Not copyable: a record has one owner.
  ClsData& operator=(const ClsData&) = delete;  ///< Not copyable: a record has one owner.
  ~ClsData() = default;                         ///< Ends the record.

  /// Stores the defaults of construction again, and channels 2 to 8 at level 0, continuous,
  /// on. Leaves communicationSetting(), unit(), commandmodeselectindex(), csvFilePath() and
  /// the three rectangles as they are.
  void Init();

#define TESSARAN_NUMBER_PROPERTY(Type, name, setter, member) \
  Type name() const {                                        \
    return member.load(std::memory_order_relaxed);           \
  }                                                          \
  void setter(Type value) {                                  \
    member.store(value, std::memory_order_relaxed);          \
  }
#define TESSARAN_VALUE_PROPERTY(Type, name, setter, member) \
  Type name() const {                                       \
    return member;                                          \
  }                                                         \
  void setter(Type value) {                                 \
    member = std::move(value);                              \
  }

  // Series and connection.
  /// The controller series, a #PowerType value (default #PowerSeriesPD3). The encoders, the reply
  /// checks and AnalyzeSendCommand() take the PFBR rules when it is #PowerSeriesPFBR, the
  /// PD3/PSB3/PSCC rules for every other value. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, powerSeries, setPowerSeries, powerSeries_)
  /// @}
  /// Whether command frames end in a checksum (default true). The reply checks find a reply's
  /// checksum by its length, whatever this says. @{
  TESSARAN_NUMBER_PROPERTY(bool, sumCheckEnable, setSumCheckEnable, sumCheckEnable_)
  /// @}
  /// The connection kind (default #ProtcolTcpIp). With #ProtcolEia485 command frames carry the ID
  /// field. @{
  TESSARAN_NUMBER_PROPERTY(ProtcolType, protcol, setProtcol, protcol_)
  /// @}
  /// The controller ID of an #ProtcolEia485 connection, sent in two digits in PD3/PSB3/PSCC frames
  /// (default 0). PFBR frames always send "0". @{
  TESSARAN_NUMBER_PROPERTY(int32_t, idSetting, setIdSetting, idSetting_)
  /// @}
  /// An IP address kept for the host (default "192.168.0.16"); read by no operation. @{
  TESSARAN_VALUE_PROPERTY(std::string, ipAddress, setIpAddress, ipAddress_)
  /// @}
  /// An IP address kept for the host (default "192.168.0.2"); read by no operation. @{
  TESSARAN_VALUE_PROPERTY(std::string, terminalIp, setTerminalIp, terminalIp_)
  /// @}
  /// A port kept for the host (default 40001); read by no operation. ManagementMain::Connect()
  /// takes its port as an argument. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, portNo, setPortNo, portNo_)
  /// @}
  /// A serial-port number kept for the host (default 1); read by no operation. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, comPort, setComPort, comPort_)
  /// @}

  // Network settings written into a controller.
  /// Which network setting MakeSendCommandComSet() writes and CheckReceiveCommandComSet() explains,
  /// a #CommunicationSettingType value (0 at first; Init() leaves it). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, communicationSetting, setCommunicationSetting,
                           communicationSetting_)
  /// @}
  /// The IP address to give the controller, "E01" (default "192.168.0.2"), sent as a shaped address
  /// ("192.168.000.002"). @{
  TESSARAN_VALUE_PROPERTY(std::string, ipAddressSet, setIpAddressSet, ipAddressSet_)
  /// @}
  /// The subnet mask to give the controller, "E02" (default "255.255.255.0"). @{
  TESSARAN_VALUE_PROPERTY(std::string, subNetMask, setSubNetMask, subNetMask_)
  /// @}
  /// The default gateway to give the controller, "E03" (default "192.168.0.1"). @{
  TESSARAN_VALUE_PROPERTY(std::string, defaultGateway, setDefaultGateway, defaultGateway_)
  /// @}
  /// The port the controller is to receive commands on, "E04" (default 40001), sent in at least 5
  /// digits. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, receivePortNo, setReceivePortNo, receivePortNo_)
  /// @}
  /// The address the controller is to send its replies to, "E05" (default "192.168.0.16"). @{
  TESSARAN_VALUE_PROPERTY(std::string, returnIpAddress, setReturnIpAddress, returnIpAddress_)
  /// @}
  /// The port the controller is to send its replies to, "E06" (default 30001). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, returnPortNo, setReturnPortNo, returnPortNo_)
  /// @}

  // Current command.
  /// The command the encoders build next, a #ModeType value (default #ModeDimmer). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, mode, setMode, mode_)
  /// @}
  /// The target channel, a #ChannelType value: 0 to 7 for channels 1 to 8, 8 for all (default
  /// #Ch1). The PD3/PSB3/PSCC reply checks read it too. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, channel, setChannel, channel_)
  /// @}
  /// The resolution of PFBR dimmer levels, a #UnitChoice value (#_10bit at first; Init() leaves
  /// it). CheckReceiveCommand_settingcheck() reads it too. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, unit, setUnit, unit_)
  /// @}

  // Per-channel values: channel 1 has no digit.
  /// The dimmer level of channel 1 (default 0). Sent as it is: the encoders test no range. PFBR
  /// commands send this one. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer, setDimmer, dimmers_[0])
  /// @}
  /// The dimmer level of channel 2 (default 0). Sent as it is: the encoders test no range. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer2, setDimmer2, dimmers_[1])
  /// @}
  /// The dimmer level of channel 3 (default 0). Sent as it is: the encoders test no range. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer3, setDimmer3, dimmers_[2])
  /// @}
  /// The dimmer level of channel 4 (default 0). Sent as it is: the encoders test no range. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer4, setDimmer4, dimmers_[3])
  /// @}
  /// The dimmer level of channel 5 (default 0). Sent as it is: the encoders test no range. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer5, setDimmer5, dimmers_[4])
  /// @}
  /// The dimmer level of channel 6 (default 0). Sent as it is: the encoders test no range. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer6, setDimmer6, dimmers_[5])
  /// @}
  /// The dimmer level of channel 7 (default 0). Sent as it is: the encoders test no range. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer7, setDimmer7, dimmers_[6])
  /// @}
  /// The dimmer level of channel 8 (default 0). Sent as it is: the encoders test no range. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer8, setDimmer8, dimmers_[7])
  /// @}
  /// The light mode of channel 1, a #LightType value (default #Always). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode, setLightMode, lightModes_[0])
  /// @}
  /// The light mode of channel 2, a #LightType value (default #Always). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode2, setLightMode2, lightModes_[1])
  /// @}
  /// The light mode of channel 3, a #LightType value (default #Always). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode3, setLightMode3, lightModes_[2])
  /// @}
  /// The light mode of channel 4, a #LightType value (default #Always). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode4, setLightMode4, lightModes_[3])
  /// @}
  /// The light mode of channel 5, a #LightType value (default #Always). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode5, setLightMode5, lightModes_[4])
  /// @}
  /// The light mode of channel 6, a #LightType value (default #Always). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode6, setLightMode6, lightModes_[5])
  /// @}
  /// The light mode of channel 7, a #LightType value (default #Always). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode7, setLightMode7, lightModes_[6])
  /// @}
  /// The light mode of channel 8, a #LightType value (default #Always). @{
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode8, setLightMode8, lightModes_[7])
  /// @}
  /// The power state of channel 1 (default #TypeOn), also sent for all channels. @{
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff, setPowerOnOff, powerOnOffs_[0])
  /// @}
  /// The power state of channel 2 (#TypeOff after construction, #TypeOn after Init()). @{
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff2, setPowerOnOff2, powerOnOffs_[1])
  /// @}
  /// The power state of channel 3 (#TypeOff after construction, #TypeOn after Init()). @{
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff3, setPowerOnOff3, powerOnOffs_[2])
  /// @}
  /// The power state of channel 4 (#TypeOff after construction, #TypeOn after Init()). @{
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff4, setPowerOnOff4, powerOnOffs_[3])
  /// @}
  /// The power state of channel 5 (#TypeOff after construction, #TypeOn after Init()). @{
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff5, setPowerOnOff5, powerOnOffs_[4])
  /// @}
  /// The power state of channel 6 (#TypeOff after construction, #TypeOn after Init()). @{
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff6, setPowerOnOff6, powerOnOffs_[5])
  /// @}
  /// The power state of channel 7 (#TypeOff after construction, #TypeOn after Init()). @{
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff7, setPowerOnOff7, powerOnOffs_[6])
  /// @}
  /// The power state of channel 8 (#TypeOff after construction, #TypeOn after Init()). @{
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff8, setPowerOnOff8, powerOnOffs_[7])
  /// @}

  // Host settings: kept for the host, read by no operation here.
  /// An interval kept for the host's command-list runs (default 1000); read by no operation. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, interval, setInterval, interval_)
  /// @}
  /// The host's active data line (default 1); read by no operation. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, dataActiveLine, setDataActiveLine, dataActiveLine_)
  /// @}
  /// Whether the host overwrites or inserts lines (default #TypeOverWrite); read by no operation.
  /// @{
  TESSARAN_NUMBER_PROPERTY(dataActiveType, dataActiveSet, setDataActiveSet, dataActiveSet_)
  /// @}
  /// Whether the host's repeat count is unlimited (default false); read by no operation. @{
  TESSARAN_NUMBER_PROPERTY(bool, countUnlimited, setCountUnlimited, countUnlimited_)
  /// @}
  /// The host's selected repeat count (default 1); read by no operation. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, countSelect, setCountSelect, countSelect_)
  /// @}
  /// Whether the host keeps its session open (default false); read by no operation. @{
  TESSARAN_NUMBER_PROPERTY(bool, sessionKeepOpen, setSessionKeepOpen, sessionKeepOpen_)
  /// @}
  /// The path of a host's comma-separated values file, or none (at first none; Init() leaves it);
  /// read by no operation. @{
  TESSARAN_VALUE_PROPERTY(std::optional<std::string>, csvFilePath, setCsvFilePath, csvFilePath_)
  /// @}
  /// The host's selected command mode (0 at first; Init() leaves it); read by no operation. @{
  TESSARAN_NUMBER_PROPERTY(int32_t, commandmodeselectindex, setCommandmodeselectindex,
                           commandmodeselectindex_)
  /// @}
  /// A window rectangle kept for the host (all 0 at first; Init() leaves it); read by no operation.
  /// @{
  TESSARAN_VALUE_PROPERTY(Rectangle, ManagementMainDisplay, setManagementMainDisplay,
                          managementMainDisplay_)
  /// @}
  /// A window rectangle kept for the host (all 0 at first; Init() leaves it); read by no operation.
  /// @{
  TESSARAN_VALUE_PROPERTY(Rectangle, MultiCommandDisplay, setMultiCommandDisplay,
                          multiCommandDisplay_)
  /// @}
  /// A window rectangle kept for the host (all 0 at first; Init() leaves it); read by no operation.
  /// @{
  TESSARAN_VALUE_PROPERTY(Rectangle, CommunicationSettingDisplay, setCommunicationSettingDisplay,
                          communicationSettingDisplay_)
  /// @}

#undef TESSARAN_NUMBER_PROPERTY
#undef TESSARAN_VALUE_PROPERTY

  // Command encoders.

  /// Builds the frame of the current command (mode(), channel() and the channel's value) for
  /// the series of powerSeries(): MakeSendCommandPFBR() for #PowerSeriesPFBR,
  /// MakeSendCommandPSB3_PSCC_PD3() for every other value.
  /// @param[out] strret The frame, line end included ("@00F10077\r\n"); empty on an error.
  /// @param[out] comment What the command does, in Korean ("L1 조광 100"); empty on an error.
  /// @return #NoError, or the error of the PD3/PSB3/PSCC encoder.
  ErrorCode MakeSendCommand(std::string& strret, std::string& comment) const;
  /// Builds the PD3/PSB3/PSCC frame of the current command: "@", the channel field, the body,
  /// the ID field when protcol() is #ProtcolEia485, the checksum when sumCheckEnable(), CR LF.
  /// Values are not range-tested. A mode this series lacks gives the bare frame "@" and an
  /// empty comment.
  /// @param[out] strret The frame ("@03S055B\r\n").
  /// @param[out] comment What it does ("L4 발광 모드 600μs", "모든 채널 ON", "과전류 확인").
  /// @return #NoError; #InvalidChDimmer, #InvalidChFlash or #InvalidChCheckStatus for all
  ///     channels in a dimmer, light-mode or setting-status command (both texts empty).
  ErrorCode MakeSendCommandPSB3_PSCC_PD3(std::string& strret, std::string& comment) const;
  /// Builds the PFBR frame of the current command: channel field "00", the channel-1 values,
  /// the level in 4 digits at 10 bits and in 3 (at most 255) at 8 bits, the ID field "0" when
  /// protcol() is #ProtcolEia485. A mode the series lacks gives "@00" and an empty comment.
  /// @param[out] strret The frame ("@00F0100A7\r\n", "@00QV47\r\n").
  /// @param[out] comment What it does ("L1 조광 0100", "L1 조작 노브 값 ").
  /// @return #NoError, always.
  ErrorCode MakeSendCommandPFBR(std::string& strret, std::string& comment) const;

  // Reply decoders.

  /// Checks a reply against the command that was sent, by the rules of powerSeries():
  /// CheckReceiveCommand_PFBR() for #PowerSeriesPFBR, CheckReceiveCommand_PSB3_PSCC_PD3()
  /// otherwise.
  /// @param[in,out] rcvcmd The reply as received; handed back without its CR and LF (the PFBR
  ///     check hands an accepted line back unchanged).
  /// @param[out] comment The explanation: "OK", "NG " and the refusal ("NG 명령 불량 오류"), or
  ///     the reason the line was rejected ("수신 체크섬 오류").
  /// @param setting The command that was sent; only its mode is read.
  /// @param protcolSet The connection kind; #ProtcolEia485 expects the two-character pair.
  /// @param[out] decision "○" when the controller accepted the command, "×" otherwise.
  /// @return #NoError when the line was taken (also for a refusal), else why not.
  ErrorCode CheckReceiveCommand(std::string& rcvcmd, std::string& comment, CmdSetting setting,
                                ProtcolType protcolSet, std::string& decision) const;
  /// Checks a PD3/PSB3/PSCC reply: the record's channel() (#ChAll refuses dimmer, light-mode
  /// and setting-status replies), the length and checksum, the "FF" channel field, then the
  /// answer. A setting-status reply is explained ("OK 조광255 발광상시 발광 점등"), an
  /// over-current reply too ("OK 정상", "OK 이상").
  /// @param[in,out] rcvcmd The reply; handed back without CR and LF.
  /// @param[out] comment The explanation.
  /// @param setting The command that was sent; only its mode is read.
  /// @param protcolSet The connection kind.
  /// @param[out] decision "○" or "×".
  /// @return #NoError, #NoData ("시간"), #InvalidChDimmer, #InvalidChCheckStatus,
  ///     #InvalidRcvChecksum, #InvalidRcvLength or #InvalidRcvOutRange.
  ErrorCode CheckReceiveCommand_PSB3_PSCC_PD3(std::string& rcvcmd, std::string& comment,
                                              CmdSetting setting, ProtcolType protcolSet,
                                              std::string& decision) const;
  /// Checks a PFBR reply. A line whose fourth character, as received, is "O" is accepted at
  /// once ("OK", "○", handed back unchanged); otherwise as the PD3 check, with the channel
  /// tests on dimmer and power commands and the refusal texts of `protcolSet` (EIA-485 has
  /// its own: "NG 명령 오류", "NG 통신 오류", ...).
  /// @param[in,out] rcvcmd The reply.
  /// @param[out] comment The explanation.
  /// @param setting The command that was sent; only its mode is read.
  /// @param protcolSet The connection kind.
  /// @param[out] decision "○" or "×".
  /// @return #NoError, #NoData, #InvalidChDimmer, #InvalidRcvChecksum, #InvalidRcvLength or
  ///     #InvalidRcvOutRange.
  ErrorCode CheckReceiveCommand_PFBR(std::string& rcvcmd, std::string& comment, CmdSetting setting,
                                     ProtcolType protcolSet, std::string& decision) const;
  /// Reads the answer to a PFBR query and writes what it carries into `rcvcmd`: the data
  /// ("1023"), the refusal text ("명령 불량 오류"), "이상 명령 오류" for another answer letter or
  /// a `sendcmd` that is no query, "데이터가 없습니다" for an empty line. The lengths follow
  /// unit() and the record's protcol().
  /// @param[in,out] rcvcmd The reply; replaced by the answer.
  /// @param sendcmd The bare query sent: "@00QV", "@00QF", "@00V" or "@00QS".
  /// @param protcolSet Whether to remove the EIA-485 pair from the data ("@00V": the record's
  ///     protcol() decides).
  /// @return #NoError, #NoData, #InvalidRcvChecksum or #InvalidRcvLength.
  ErrorCode CheckReceiveCommand_settingcheck(std::string& rcvcmd, const std::string& sendcmd,
                                             ProtcolType protcolSet) const;

  /// Reads a command frame back into the setting it expresses, with the comment the encoder
  /// gives, by the rules of powerSeries(); checks the start, the ranges, the length and the
  /// checksum. Reads dimmer, light-mode, power, setting-status, over-current and initialise
  /// lines (PFBR: dimmer and power).
  /// @param sndcmd The line; CR and LF in it are ignored, not changed.
  /// @param[in,out] setting Receives the fields the line carries; the others stay.
  /// @param[out] comment "L1 조광 128", or "전송 데이터 이상", "전송 체크섬 오류",
  ///     "전송 데이터 없음".
  /// @param protcolSet The connection kind the line was built for.
  /// @return #NoError, #NoData, #InvalidSndCommand, #InvalidChDimmer, #InvalidChFlash or
  ///     #InvalidRcvChecksum.
  ErrorCode AnalyzeSendCommand(const std::string& sndcmd, CmdSetting& setting, std::string& comment,
                               ProtcolType protcolSet) const;

  // Network-settings commands.

  /// Builds the command that writes the network setting chosen by communicationSetting():
  /// "@00", the letters and the value (an address shaped as "192.168.000.002", a port in 5
  /// digits), the checksum when sumCheckEnable(), CR LF; never an ID field.
  /// @param[out] strret The frame ("@00E01192.168.000.0022D\r\n").
  /// @param[out] comment "IP주소 설정 192.168.000.002", "수신 포트 설정 40001", ...
  /// @return #NoError, always.
  ErrorCode MakeSendCommandComSet(std::string& strret, std::string& comment) const;
  /// Checks the reply to a network-settings command: 4 or 6 characters accepted, 6 or 8 a
  /// refusal; a refusal shows only in the comment.
  /// @param[in,out] rcvcmd The reply; handed back without CR and LF.
  /// @param[out] comment "OK", "NG " and the refusal text, or the reason it was rejected;
  ///     empty for the four-line form.
  /// @return #NoError, #InvalidRcvLength or #InvalidRcvChecksum.
  ErrorCode CheckReceiveCommandComSet(std::string& rcvcmd, std::string& comment) const;

 private:
  static std::string GetChecksum(std::string_view strcom);

  // Stores the defaults shared by construction and Init.
  void StoreCommonDefaults();

  std::atomic<int32_t> powerSeries_{0};
  std::atomic<bool> sumCheckEnable_{false};
  std::atomic<ProtcolType> protcol_{ProtcolTcpIp};
  std::atomic<int32_t> idSetting_{0};
  std::string ipAddress_;
  std::string terminalIp_;
  std::atomic<int32_t> portNo_{0};
  std::atomic<int32_t> comPort_{0};

  std::atomic<int32_t> communicationSetting_{0};
  std::string ipAddressSet_;
  std::string subNetMask_;
  std::string defaultGateway_;
  std::atomic<int32_t> receivePortNo_{0};
  std::string returnIpAddress_;
  std::atomic<int32_t> returnPortNo_{0};

  std::atomic<int32_t> mode_{0};
  std::atomic<int32_t> channel_{0};
  std::atomic<int32_t> unit_{0};

  std::array<std::atomic<int32_t>, kChannels> dimmers_{};
  std::array<std::atomic<int32_t>, kChannels> lightModes_{};
  std::array<std::atomic<OnOffType>, kChannels> powerOnOffs_{};

  std::atomic<int32_t> interval_{0};
  std::atomic<int32_t> dataActiveLine_{0};
  std::atomic<dataActiveType> dataActiveSet_{TypeOverWrite};
  std::atomic<bool> countUnlimited_{false};
  std::atomic<int32_t> countSelect_{0};
  std::atomic<bool> sessionKeepOpen_{false};
  std::optional<std::string> csvFilePath_;
  std::atomic<int32_t> commandmodeselectindex_{0};
  Rectangle managementMainDisplay_;
  Rectangle multiCommandDisplay_;
  Rectangle communicationSettingDisplay_;
};

/// The name of a result code as written in ClsData ("InvalidRcvChecksum"); "unknown" for a value
/// that is none of them.
TESSARAN_API std::string_view ToString(ClsData::ErrorCode code);

}  // namespace Tessaran
