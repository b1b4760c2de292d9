#pragma once
#include <QString>
#include <string>
#include <vector>

// Our statements as the server engine must run them: its parameter markers, and order and name
// matching left to the client, so that both engines sort and match with the same code.
namespace db::pg {

struct OrderKey {
    QString column;
    bool descending = false;
};

// `column LIKE :param` sent as `column ~ :param` with the pattern made a regular expression over a
// wider class of letters; the rows it returns are then matched exactly on the client.
struct LikeFilter {
    QString column;
    int patternParameter = 0; // 1-based
};

struct Translation {
    QString sql;
    int parameterCount = 0;              // the statement's own markers
    std::vector<QString> parameterNames; // without ':'; empty for positional markers
    std::vector<OrderKey> order;         // a trailing ORDER BY of plain columns, sorted on the client
    std::vector<LikeFilter> likes;
    bool filterExactly = false; // the condition is an AND of terms: filtering rows is sound
};

Translation translate(const QString& sql);

// An expression that matches every text the LIKE pattern matches under our case folding (and a
// few more where letters share a class, such as е and ё); never less.
std::string likeToRegex(const std::string& pattern);

} // namespace db::pg
