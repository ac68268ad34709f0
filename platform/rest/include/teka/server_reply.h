// The reply of one REST request, filled by the library or by a callback.
#ifndef TSRO_PLATFORM_TEKA_SERVER_REPLY_H
#define TSRO_PLATFORM_TEKA_SERVER_REPLY_H

#include <cstdint>
#include <string>

namespace teka {

class ServerReply {
public:
    // Answers the request with an error; the first answer given stands. A code outside 400..599
    // is sent as 500.
    void SendError(const std::string& message, std::uint16_t statusCode);
    // Answers with a JSON body.
    void Send(std::string jsonBody, std::uint16_t statusCode = 200);

    bool IsSent() const noexcept { return m_Sent; }
    bool HasError() const noexcept { return m_Sent && m_Status >= 400; }
    std::uint16_t GetStatus() const noexcept { return m_Status; }
    // The error message, empty for a successful answer.
    const std::string& GetMessage() const noexcept { return m_Message; }
    const std::string& GetBody() const noexcept { return m_Body; }

private:
    bool m_Sent = false;
    std::uint16_t m_Status = 200;
    std::string m_Message;
    std::string m_Body;
};

}  // namespace teka

#endif  // TSRO_PLATFORM_TEKA_SERVER_REPLY_H
