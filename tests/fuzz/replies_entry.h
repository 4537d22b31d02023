// The webmail's list and message replies as the main window reads them,
// without windows: any reply must give rows that keep to what it announced.
#pragma once

#include <algorithm>
#include <cstdint>

#include <QString>

#include "MailboxReplies.h"
#include "fuzz/fuzz_support.h"

namespace fuzzentries {

// Input: the reply bytes (ISO-8859-1), read both as a list reply and as a
// message reply.
inline int FuzzMailboxReplies(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QString reply = QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const sentorive::MessageListReply list = sentorive::ReadMessageListReply(reply);
    FUZZ_CHECK(!list.wrongPassword || (!list.listed && list.rows.isEmpty()));
    FUZZ_CHECK(list.listed || list.rows.isEmpty());
    FUZZ_CHECK(list.rows.size() <= std::max<int32_t>(list.count, 0));
    for (const sentorive::MessageListRow &row : list.rows)
        FUZZ_CHECK(row.id.size() <= reply.size() && row.sb.size() <= reply.size());

    const sentorive::MessageReply message = sentorive::ReadMessageReply(reply);
    FUZZ_CHECK(message.hasBody || (message.attachments.isEmpty() && !message.hasAttachments));
    FUZZ_CHECK(message.attachments.size() <= sentorive::kMaxAttachmentRows);
    FUZZ_CHECK(message.body.size() <= reply.size());
    return 0;
}

}  // namespace fuzzentries
