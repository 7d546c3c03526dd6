// The automation client of the host's port component "PexaPort.Port".
#ifndef HOST_PORT_CLIENT_H_
#define HOST_PORT_CLIENT_H_

class PortClient {
 public:
  PortClient() = default;
  PortClient(const PortClient&) = delete;
  PortClient& operator=(const PortClient&) = delete;
  ~PortClient() { Release(); }

  // Releases the component if one is held.
  void Release() noexcept { component_ = nullptr; }

 private:
  void* component_ = nullptr;
};

#endif  // HOST_PORT_CLIENT_H_
