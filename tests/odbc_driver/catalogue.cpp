#include "tests/odbc_driver/catalogue.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace testdriver {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The statement's words, comments left out ("/* ... */" and "-- ..." to the line end).
std::vector<std::string> Words(const std::string& statement) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(word);
        word.clear();
    };
    for (std::size_t i = 0; i < statement.size(); ++i) {
        const char c = statement[i];
        if (statement.compare(i, 2, "/*") == 0) {
            flush();
            const std::size_t end = statement.find("*/", i + 2);
            i = end == std::string::npos ? statement.size() : end + 1;
        } else if (statement.compare(i, 2, "--") == 0) {
            flush();
            const std::size_t end = statement.find('\n', i);
            i = end == std::string::npos ? statement.size() : end;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' ||
                   c == ',' || c == ';') {
            flush();
        } else {
            word += c;
        }
    }
    flush();
    return words;
}

bool Is(const std::vector<std::string>& words, std::size_t at, const char* word) {
    return at < words.size() && Lower(words[at]) == word;
}

Record Error(const char* state, int native, const std::string& message) {
    return {state, native, kMessagePrefix + message};
}

}  // namespace

Catalogue Catalogue::Fresh(const std::vector<std::string>& procedures) {
    Catalogue catalogue;
    catalogue.constraints_ = {"component_criticality.asid9", "conn_components.asid14"};
    for (const std::string& name : procedures) catalogue.procedures_.insert(Lower(name));
    return catalogue;
}

bool Catalogue::Load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    constraints_.clear();
    procedures_.clear();
    std::string kind, name;
    while (in >> kind >> name) {
        if (kind == "constraint")
            constraints_.insert(name);
        else if (kind == "procedure")
            procedures_.insert(name);
    }
    return true;
}

bool Catalogue::Save(const std::string& path) const {
    std::ostringstream out;
    for (const std::string& name : constraints_) out << "constraint " << name << '\n';
    for (const std::string& name : procedures_) out << "procedure " << name << '\n';
    // Written aside and renamed over the state, so that a client killed at any moment
    // leaves the catalogue as it was before or after, never cut.
    const std::string aside = path + ".saving." + std::to_string(getpid());
    {
        std::ofstream file(aside, std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            std::remove(aside.c_str());
            return false;
        }
    }
    if (std::rename(aside.c_str(), path.c_str()) == 0) return true;
    std::remove(aside.c_str());
    return false;
}

bool Catalogue::HasProcedure(const std::string& name) const {
    return procedures_.count(Lower(name)) != 0;
}

bool Catalogue::HasConstraint(const std::string& table, const std::string& name) const {
    return constraints_.count(Lower(table + "." + name)) != 0;
}

std::vector<Record> Catalogue::Execute(const std::string& statement) {
    const std::vector<std::string> words = Words(statement);
    // alter table <table> drop constraint <name>
    if (Is(words, 0, "alter") && Is(words, 1, "table") && Is(words, 3, "drop") &&
        Is(words, 4, "constraint") && words.size() > 5) {
        const std::string& name = words[5];
        if (constraints_.erase(Lower(words[2] + "." + name)) != 0) return {};
        return {Error("42000", 3728, "'" + name + "' is not a constraint."),
                Error("42000", 3727, "Could not drop constraint. See previous errors.")};
    }
    // drop procedure <name>
    if (Is(words, 0, "drop") && (Is(words, 1, "procedure") || Is(words, 1, "proc")) &&
        words.size() > 2) {
        const std::string& name = words[2];
        if (procedures_.erase(Lower(name)) != 0) return {};
        return {Error("42S02", 3701,
                      "Cannot drop the procedure '" + name +
                          "', because it does not exist or you do not have "
                          "permission.")};
    }
    // create procedure <name> ...: the batch's first statement
    if (Is(words, 0, "create") && (Is(words, 1, "procedure") || Is(words, 1, "proc"))) {
        if (words.size() < 3) return {Error("42000", 102, "Incorrect syntax near 'procedure'.")};
        const std::string& name = words[2];
        if (!procedures_.insert(Lower(name)).second)
            return {Error("42S01", 2714,
                          "There is already an object named '" + name + "' in the database.")};
        return {};
    }
    return {};
}

}  // namespace testdriver
