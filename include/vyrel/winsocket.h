// Sockets for hosts: an IPv4 TCP socket wrapper and a client that reaches destinations through
// a SOCKS4 or SOCKS5 proxy. An object refers to its socket but does not own it: Close ends it.
// One thread per object; asyncSelect notifications arrive on the library's poller thread.
#pragma once

#include <netinet/in.h>

#include "vyrel/platform.h"

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

// Results of winSocket's operations.
#define WINSOCKET_OK 0
#define WINSOCKET_INVALID_ARGUMENT ((int)0x80000001u)
#define WINSOCKET_CALL_FAILED ((int)0x80000002u)

class VYREL_API winSocket {
  public:
    winSocket();
    winSocket(const winSocket& other) = default;
    winSocket& operator=(const winSocket& other) = default;
    ~winSocket() = default;

    int Create();
    int Close();
    int Connect(char* host, UINT port);
    int Bind(char* address, UINT port);
    int Listen(UINT port, int backlog);
    int Accept(UINT listening);
    int Send(UINT socket, char* data, int length);
    int Send(char* data, int length);
    int Receive(UINT socket, char* buffer, int size);
    int Receive(char* buffer, int size);
    int asyncSelect(HWND window, UINT message, long events);
    int get_RemoteIP(char* text);
    int get_RemotePort(int* port);
    int get_RemoteHost(char* name, int size);
    int get_LocalHost(char* name, int size);
    static int get_LocalIP(char* text);
    int get_LocalPort(int* port);
    int set_SendTimeout(int milliseconds);
    int set_RecvTimeout(int milliseconds);
    void get_LastError(char* text, int* code);
    void longToDottedQuad(unsigned long address, char* text);

    char m_szLocalAddress[22]; // "dotted:port" of the local end after Connect, Listen, Accept
    sockaddr_in m_sockAddr;    // the address given to Connect or Bind
    sockaddr_in m_peerAddr;    // written by Accept and the remote queries
    WORD m_wVersion;           // kept for layout; there is no start-up to ask for it
    char m_szLastError[512];   // text of the last failure; a success leaves it alone
    int m_nLastError;          // errno of the last failure
    SOCKET m_hSocket;          // INVALID_SOCKET until Create or Accept, and after Close

  private:
    void set_LastError(const char* text, int code);
};

class winSocketEx;

// Implemented by the host; the library only calls it. Slot order is part of the interface.
class CSocketListener {
  public:
    virtual int OnSocketReceive(winSocketEx* socket) = 0;
    virtual void OnSocketAccept(winSocketEx* socket) = 0;

  protected:
    ~CSocketListener() = default;
};

// Credentials for RFC 1929: lengths 1 to 255; the bytes need no terminator.
typedef struct tagSOCKS5AUTHSTRUCT {
    char* userName;
    char* password;
    int userNameLength;
    int passwordLength;
} SOCKS5AUTHSTRUCT;

// Addresses and ports marked "network" are in wire order.
typedef struct tagPROXYCONNECTSTRUCT {
    int kind;                    // 1 SOCKS4, 0 SOCKS5
    int proxyPort;               // host order
    uint32_t destinationAddress; // network
    uint16_t destinationPort;    // network
    uint8_t hasCredentials;
    char* proxyHost;
    tagSOCKS5AUTHSTRUCT credentials;
    char replyText[512]; // out: the proxy's answer
} PROXYCONNECTSTRUCT;

typedef struct tagPROXYBINDSTRUCT {
    int kind;         // 0 SOCKS5, 1 SOCKS4
    uint32_t address; // network: the host expected to connect
    uint16_t port;    // network
    int proxyPort;    // host order
    int boundPort;    // out, host order: where the proxy waits for the peer
    uint8_t hasCredentials;
    tagSOCKS5AUTHSTRUCT credentials;
    char* proxyHost;
} PROXYBINDSTRUCT;

typedef struct tagSOCKS4COMMAND {
    uint8_t version;
    uint8_t command; // 1 CONNECT, 2 BIND
    uint8_t port[2];
    uint8_t address[4];
    int lengthToSend;
} SOCKS4COMMAND;

typedef struct tagSOCKS4REPLY {
    uint8_t version;
    uint8_t code;
    uint8_t port[2];
    uint8_t address[4];
    char text[512];
} SOCKS4REPLY;

typedef struct tagSOCKS5VMSTRUCT {
    uint8_t version;
    uint8_t methodCount;
    uint8_t methods[255];
} SOCKS5VMSTRUCT;

typedef struct tagSOCKS5COMMAND {
    uint8_t version;
    uint8_t command; // 1 CONNECT, 2 BIND
    uint8_t reserved;
    uint8_t addressType; // 1 IPv4
    uint8_t address[4];
    uint8_t port[2];
    int lengthToSend;
} SOCKS5COMMAND;

typedef struct tagSOCKS5REPLY {
    uint8_t version;
    uint8_t code;
    uint8_t reserved;
    uint8_t addressType;
    uint8_t boundAddress[4]; // zero unless the proxy answered with an IPv4 address
    uint8_t boundPort[2];
    char text[512];
} SOCKS5REPLY;

namespace vyrel::net {
struct SocksExchange;
}

class VYREL_API winSocketEx : public winSocket {
  public:
    winSocketEx();
    explicit winSocketEx(CSocketListener* listener);
    winSocketEx(const winSocketEx& other) = default;
    winSocketEx& operator=(const winSocketEx& other) = default;
    ~winSocketEx() = default;

    int ProxyConnect(tagPROXYCONNECTSTRUCT* request);
    int PrepareBind(tagPROXYBINDSTRUCT* request);
    int PostBind(int kind);
    int OnAccept();
    int OnReceive();

    CSocketListener* m_pListener; // not owned

  private:
    friend struct vyrel::net::SocksExchange;

    int SendSocks4Command(tagSOCKS4COMMAND* command);
    int SendSocks5Command(tagSOCKS5COMMAND* command);
    int RecvSocks4Reply(tagSOCKS4REPLY* reply);
    int RecvSocks5Reply(tagSOCKS5REPLY* reply);
    int Socks5MethodSelect(tagSOCKS5VMSTRUCT* methods);
    int Socks5DoAuthentication(tagSOCKS5AUTHSTRUCT* credentials);
    int DoSocks4Bind(tagPROXYBINDSTRUCT* request);
    int DoSocks5Bind(tagPROXYBINDSTRUCT* request);

    // The exchanges after the connection to the proxy is made.
    int ConnectExchange(tagPROXYCONNECTSTRUCT* request);
    int Socks4BindExchange(tagPROXYBINDSTRUCT* request);
    int Socks5BindExchange(tagPROXYBINDSTRUCT* request);
};
