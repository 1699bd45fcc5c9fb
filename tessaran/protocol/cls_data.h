#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tessaran {

// Settings of one controller connection, and every operation of the controller's command
// language. Number-valued properties are atomics so a reply check on the receive thread may read
// them while the host thread writes; text properties belong to one thread at a time.
class ClsData {
 public:
  enum PowerType : int32_t {
    PowerSeriesPD3 = 0,
    PowerSeriesPSB3 = 1,
    PowerSeriesPSCC = 2,
    PowerSeriesPFBR = 3
  };
  enum ProtcolType : int32_t { ProtcolTcpIp = 0, ProtcolUdpIp = 1, ProtcolEia485 = 2 };
  enum ModeType : int32_t {
    ModeDimmer = 0,
    ModeLight = 1,
    ModePowerOnOff = 2,
    ModeCheckSettingStatus = 3,
    ModeCheckOverCurrent = 4,
    ModeInitAllChannel = 5,
    ModeKnobStatus = 6,
    ModeCommandStatus = 7,
    ModeVersionCheck = 8,
    ModeStatusCheck = 9,
    ModeErrorReset = 10
  };
  enum ChannelType : int32_t {
    Ch1 = 0,
    Ch2 = 1,
    Ch3 = 2,
    Ch4 = 3,
    Ch5 = 4,
    Ch6 = 5,
    Ch7 = 6,
    Ch8 = 7,
    ChAll = 8
  };
  enum LightType : int32_t {
    Always = 0,
    _40us = 1,
    _80us = 2,
    _120us = 3,
    _200us = 4,
    _600us = 5,
    _1ms = 6,
    _4ms = 7,
    _10ms = 8,
    _20ms = 9,
    _40ms = 10
  };
  enum OnOffType : int32_t { TypeOn = 1, TypeOff = 0 };
  enum UnitChoice : int32_t { _10bit = 0, _8bit = 1 };
  enum ErrorCode : int32_t {
    NoError = 0,
    InvalidChDimmer = 1,
    InvalidChFlash = 2,
    InvalidChCheckStatus = 3,
    InvalidRcvLength = 4,
    InvalidRcvCommand = 5,
    InvalidRcvChecksum = 6,
    InvalidRcvOutRange = 7,
    Timeout = 8,
    NoData = 9,
    InvalidSndCommand = 10
  };
  enum dataActiveType : int32_t { TypeOverWrite = 0, TypeInsert = 1 };
  enum CommunicationSettingType : int32_t {
    IpAddress = 0,
    SubnetMask = 1,
    ReceivePort = 2,
    DefaultGatWay = 3,
    ReturnAddress = 4,
    ReturnPort = 5,
    IpSubnetGateWay = 6
  };

  struct Rectangle {
    int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
  };

  // One command as sent; a new one is all zero.
  struct CmdSetting {
    int32_t mode = 0;
    int32_t channel = 0;
    int32_t dimmer = 0;
    int32_t lightMode = 0;
    OnOffType powerOnOff = TypeOff;
    void initSetting();
    friend bool operator==(const CmdSetting&, const CmdSetting&) = default;
  };

  // One line of a host's command-list run; the library only resets it.
  struct SessionSetting {
    int32_t lineno = 0;
    ProtcolType protcol = ProtcolTcpIp;
    std::string ip_id;
    std::string rcvport_comport;
    std::string sndcommand;
    std::string comment;
    int32_t interval = 0;
    std::string datetimedata;
    std::string rcvcommand;
    std::string commandresult;
    void initSetting();
  };

  static constexpr int kChannels = 8;

  ClsData();
  ClsData(const ClsData&) = delete;
  ClsData& operator=(const ClsData&) = delete;
  ~ClsData() = default;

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
  TESSARAN_NUMBER_PROPERTY(int32_t, powerSeries, setPowerSeries, powerSeries_)
  TESSARAN_NUMBER_PROPERTY(bool, sumCheckEnable, setSumCheckEnable, sumCheckEnable_)
  TESSARAN_NUMBER_PROPERTY(ProtcolType, protcol, setProtcol, protcol_)
  TESSARAN_NUMBER_PROPERTY(int32_t, idSetting, setIdSetting, idSetting_)
  TESSARAN_VALUE_PROPERTY(std::string, ipAddress, setIpAddress, ipAddress_)
  TESSARAN_VALUE_PROPERTY(std::string, terminalIp, setTerminalIp, terminalIp_)
  TESSARAN_NUMBER_PROPERTY(int32_t, portNo, setPortNo, portNo_)
  TESSARAN_NUMBER_PROPERTY(int32_t, comPort, setComPort, comPort_)

  // Network settings written into a controller.
  TESSARAN_NUMBER_PROPERTY(int32_t, communicationSetting, setCommunicationSetting,
                           communicationSetting_)
  TESSARAN_VALUE_PROPERTY(std::string, ipAddressSet, setIpAddressSet, ipAddressSet_)
  TESSARAN_VALUE_PROPERTY(std::string, subNetMask, setSubNetMask, subNetMask_)
  TESSARAN_VALUE_PROPERTY(std::string, defaultGateway, setDefaultGateway, defaultGateway_)
  TESSARAN_NUMBER_PROPERTY(int32_t, receivePortNo, setReceivePortNo, receivePortNo_)
  TESSARAN_VALUE_PROPERTY(std::string, returnIpAddress, setReturnIpAddress, returnIpAddress_)
  TESSARAN_NUMBER_PROPERTY(int32_t, returnPortNo, setReturnPortNo, returnPortNo_)

  // Current command.
  TESSARAN_NUMBER_PROPERTY(int32_t, mode, setMode, mode_)
  TESSARAN_NUMBER_PROPERTY(int32_t, channel, setChannel, channel_)
  TESSARAN_NUMBER_PROPERTY(int32_t, unit, setUnit, unit_)

  // Per-channel values: channel 1 has no digit.
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer, setDimmer, dimmers_[0])
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer2, setDimmer2, dimmers_[1])
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer3, setDimmer3, dimmers_[2])
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer4, setDimmer4, dimmers_[3])
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer5, setDimmer5, dimmers_[4])
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer6, setDimmer6, dimmers_[5])
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer7, setDimmer7, dimmers_[6])
  TESSARAN_NUMBER_PROPERTY(int32_t, dimmer8, setDimmer8, dimmers_[7])
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode, setLightMode, lightModes_[0])
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode2, setLightMode2, lightModes_[1])
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode3, setLightMode3, lightModes_[2])
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode4, setLightMode4, lightModes_[3])
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode5, setLightMode5, lightModes_[4])
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode6, setLightMode6, lightModes_[5])
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode7, setLightMode7, lightModes_[6])
  TESSARAN_NUMBER_PROPERTY(int32_t, lightMode8, setLightMode8, lightModes_[7])
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff, setPowerOnOff, powerOnOffs_[0])
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff2, setPowerOnOff2, powerOnOffs_[1])
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff3, setPowerOnOff3, powerOnOffs_[2])
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff4, setPowerOnOff4, powerOnOffs_[3])
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff5, setPowerOnOff5, powerOnOffs_[4])
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff6, setPowerOnOff6, powerOnOffs_[5])
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff7, setPowerOnOff7, powerOnOffs_[6])
  TESSARAN_NUMBER_PROPERTY(OnOffType, powerOnOff8, setPowerOnOff8, powerOnOffs_[7])

  // Host settings: kept for the host, read by no operation here.
  TESSARAN_NUMBER_PROPERTY(int32_t, interval, setInterval, interval_)
  TESSARAN_NUMBER_PROPERTY(int32_t, dataActiveLine, setDataActiveLine, dataActiveLine_)
  TESSARAN_NUMBER_PROPERTY(dataActiveType, dataActiveSet, setDataActiveSet, dataActiveSet_)
  TESSARAN_NUMBER_PROPERTY(bool, countUnlimited, setCountUnlimited, countUnlimited_)
  TESSARAN_NUMBER_PROPERTY(int32_t, countSelect, setCountSelect, countSelect_)
  TESSARAN_NUMBER_PROPERTY(bool, sessionKeepOpen, setSessionKeepOpen, sessionKeepOpen_)
  TESSARAN_VALUE_PROPERTY(std::optional<std::string>, csvFilePath, setCsvFilePath, csvFilePath_)
  TESSARAN_NUMBER_PROPERTY(int32_t, commandmodeselectindex, setCommandmodeselectindex,
                           commandmodeselectindex_)
  TESSARAN_VALUE_PROPERTY(Rectangle, ManagementMainDisplay, setManagementMainDisplay,
                          managementMainDisplay_)
  TESSARAN_VALUE_PROPERTY(Rectangle, MultiCommandDisplay, setMultiCommandDisplay,
                          multiCommandDisplay_)
  TESSARAN_VALUE_PROPERTY(Rectangle, CommunicationSettingDisplay, setCommunicationSettingDisplay,
                          communicationSettingDisplay_)

#undef TESSARAN_NUMBER_PROPERTY
#undef TESSARAN_VALUE_PROPERTY

  // Command encoders.
  ErrorCode MakeSendCommand(std::string& strret, std::string& comment) const;
  ErrorCode MakeSendCommandPSB3_PSCC_PD3(std::string& strret, std::string& comment) const;
  ErrorCode MakeSendCommandPFBR(std::string& strret, std::string& comment) const;

  // Reply decoders.
  ErrorCode CheckReceiveCommand(std::string& rcvcmd, std::string& comment, CmdSetting setting,
                                ProtcolType protcolSet, std::string& decision) const;
  ErrorCode CheckReceiveCommand_PSB3_PSCC_PD3(std::string& rcvcmd, std::string& comment,
                                              CmdSetting setting, ProtcolType protcolSet,
                                              std::string& decision) const;
  ErrorCode CheckReceiveCommand_PFBR(std::string& rcvcmd, std::string& comment, CmdSetting setting,
                                     ProtcolType protcolSet, std::string& decision) const;
  ErrorCode CheckReceiveCommand_settingcheck(std::string& rcvcmd, const std::string& sendcmd,
                                             ProtcolType protcolSet) const;

  // Reads a command frame back into the setting it expresses.
  ErrorCode AnalyzeSendCommand(const std::string& sndcmd, CmdSetting& setting, std::string& comment,
                               ProtcolType protcolSet) const;

  // Network-settings commands.
  ErrorCode MakeSendCommandComSet(std::string& strret, std::string& comment) const;
  ErrorCode CheckReceiveCommandComSet(std::string& rcvcmd, std::string& comment) const;

 private:
  static std::string GetChecksum(std::string_view strcom);
  static std::string_view GetChannelStr(int32_t c);
  static std::string_view GetFlashModeStr(int32_t light);
  static std::string_view GetOnOffStr(int32_t onoff);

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

// The name of a result code as written in ClsData ("InvalidRcvChecksum"); "unknown" for a value
// that is none of them.
std::string_view ToString(ClsData::ErrorCode code);

}  // namespace Tessaran
