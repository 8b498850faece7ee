/*
 * Turns layout markup into labelled tokens in two passes. tokenizeMarkup cuts the text byte by
 * byte into punctuation tokens and plain words; checkMarkupStructure then runs a state machine
 * over that list, which labels words by their position and drops the angle brackets. A misplaced
 * token is reported and the check carries on, so one slip does not keep the rest from being
 * labelled. Reports leave through reportMarkupProblem.
 */
#include "ui/layout/MarkupTokens.h"

#include "ui/layout/Utf8.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace tevrak::Layout
{
void reportMarkupProblem (const std::string& message, int line, bool isError)
{
    const std::string text = "Section markup (" + std::to_string (line) + "): " + (isError ? "error" : "warning") + ": " + message;
    juce::Logger::outputDebugString (toJuceString (text));
}

namespace
{
int punctuationKind (char c) noexcept
{
    switch (c)
    {
        case ',': return Token::comma;
        case '=': return Token::equals;
        case '{': return Token::openBrace;
        case '}': return Token::closeBrace;
        case '[': return Token::openBracket;
        case ']': return Token::closeBracket;
        case '<': return Token::openAngle;
        case '>': return Token::closeAngle;
        default: return 0;
    }
}

bool isMarkupSpace (char c) noexcept { return c == '\t' || c == '\r' || c == ' ' || c == '\n'; }
} // namespace

// The buffer collects either a word or a run of white space, and bufferIsSpace tells which; only
// words become tokens. For "w=<a * 2>" the result is w, =, <, "a * 2" and >, since spaces between
// angles join the word instead of ending it.
Tokens tokenizeMarkup (const std::string& text)
{
    Tokens tokens;
    std::string buffer;
    int bufferLine = 1; // line of the buffer's last byte
    bool bufferIsSpace = false;
    bool insideAngles = false;
    int line = 1;

    auto flush = [&]
    {
        if (! buffer.empty() && ! bufferIsSpace)
        {
            tokens.emplace_back (Token::word, buffer, bufferLine);
            buffer.clear();
        }
    };
    auto append = [&] (char c)
    {
        buffer.push_back (c);
        bufferLine = line;
    };

    for (const char c : text)
    {
        if (isMarkupSpace (c))
        {
            if (! insideAngles)
            {
                flush();
                bufferIsSpace = true;
            }
            append (c);
        }
        else if (const int kind = punctuationKind (c))
        {
            flush();
            // flush leaves a run of white space in place, so it has to be dropped here or it would
            // linger past the punctuation.
            buffer.clear();
            tokens.emplace_back (kind, std::string (1, c), line);
            if (kind == Token::openAngle)
                insideAngles = true;
            else if (kind == Token::closeAngle)
                insideAngles = false;
        }
        else
        {
            if (bufferIsSpace)
            {
                buffer.clear();
                bufferIsSpace = false;
            }
            append (c);
        }

        // Counted after the character is handled, so a newline still belongs to the line it ends.
        if (c == '\n')
            ++line;
    }
    flush();
    return tokens;
}

//==============================================================================
namespace
{
// Where the check stands in the grammar, which decides how the next word is labelled. "a w=5, b"
// runs through A, B, C, D, B, A, B.
enum class State
{
    A, // expects a section name
    B, // after a section name or a complete attribute
    C, // after a key
    D, // after "="
    E, // inside "<" after "="
    F, // inside "["
    G, // inside "<" within "["
    H  // after "}"
};

// Progress at one nesting level. A section name turns the top entry to named and pushes open for
// what may follow it; "{" turns that open into braced, and the first name inside turns braced into
// named. After "a { b" the stack holds named, named, open.
enum class Level
{
    open,
    braced,
    named
};

/** A stack whose every access tolerates emptiness: malformed markup can pop more than it pushed. */
template <typename T>
struct GuardedStack
{
    std::vector<T> items;

    bool empty() const noexcept { return items.empty(); }
    void push (T v) { items.push_back (v); }
    void pop() noexcept
    {
        if (! items.empty())
            items.pop_back();
    }
    bool topIs (T v) const noexcept { return ! items.empty() && items.back() == v; }
    void setTop (T v) noexcept
    {
        if (! items.empty())
            items.back() = v;
    }
};

class StructureCheck
{
public:
    explicit StructureCheck (bool valueOnly) : state (valueOnly ? State::D : State::A) { levels.push (Level::open); }

    Tokens run (const Tokens& tokens)
    {
        Tokens out;
        out.reserve (tokens.size());
        for (const auto& token : tokens)
        {
            line = token.line;
            Token t = token;
            if (handle (t))
                out.push_back (std::move (t));
        }
        if (! tokens.empty())
            reportUnclosed (tokens.back().line);
        return out;
    }

private:
    void error (const std::string& message) { reportMarkupProblem (message, line, true); }
    void unexpected (char c) { error (std::string ("unexpected '") + c + "'"); }
    bool in (std::initializer_list<State> allowed) const
    {
        return std::find (allowed.begin(), allowed.end(), state) != allowed.end();
    }
    // Reports a token in the wrong place but does not stop it: the caller still makes its state
    // change, and checking resumes from there.
    void require (std::initializer_list<State> allowed, char c)
    {
        if (! in (allowed))
            unexpected (c);
    }

    /** Returns false for tokens that are dropped. */
    bool handle (Token& t)
    {
        switch (t.kind)
        {
            case Token::word: handleWord (t); return true;

            case Token::comma:
                require ({ State::B, State::H }, ',');
                // The name before the comma left an open entry that no brace took up. Dropping it
                // lets the next name reuse the entry below.
                if (levels.topIs (Level::open))
                    levels.pop();
                state = State::A;
                return true;

            case Token::equals:
                require ({ State::C }, '=');
                state = State::D;
                return true;

            case Token::openBracket:
                require ({ State::D }, '[');
                brackets.push ('[');
                state = State::F;
                return true;

            case Token::closeBracket:
                require ({ State::F }, ']');
                if (! brackets.topIs ('['))
                    error ("no opening '[' for ']'");
                brackets.pop();
                state = State::B;
                return true;

            case Token::openBrace:
                require ({ State::B }, '{');
                brackets.push ('{');
                levels.setTop (Level::braced);
                state = State::A;
                return true;

            case Token::closeBrace: handleCloseBrace(); return true;

            case Token::openAngle:
                require ({ State::D, State::F }, '<');
                brackets.push ('<');
                // E and G remember whether the angle stood alone as a value or inside "[", so that
                // ">" can return to the right place: "k=[<a> 3]" passes through D, F, G, F and B.
                state = state == State::D ? State::E : State::G;
                return false;

            case Token::closeAngle:
                require ({ State::E, State::G }, '>');
                brackets.pop();
                state = state == State::E ? State::B : State::F;
                return false;

            default: return true;
        }
    }

    // Labels a word by the state alone. Inside "[" the state stays put, so several values may
    // follow each other, and a word straight after a key is taken as a further key.
    void handleWord (Token& t)
    {
        switch (state)
        {
            case State::A:
                t.kind = Token::sectionName;
                levels.setTop (Level::named);
                levels.push (Level::open);
                state = State::B;
                break;
            case State::B:
            case State::C:
                t.kind = Token::key;
                state = State::C;
                break;
            case State::D: state = State::B; break;
            case State::E:
            case State::G: t.kind = Token::expression; break;
            case State::F: break;
            case State::H: unexpected (','); break; // a word after "}" lacks its separating comma
        }
    }

    // In "a{b{}}" the inner "}" leaves named, named on the stack; the outer one then finds named
    // on top, which shows that a section is still there to close.
    void handleCloseBrace()
    {
        const bool wasH = state == State::H;
        require ({ State::A, State::B, State::H }, '}');
        if (levels.topIs (Level::open))
            levels.pop();
        if (wasH && ! levels.topIs (Level::named))
            unexpected ('}');
        if (! brackets.topIs ('{'))
            error ("no opening '{' for '}'");
        brackets.pop();
        levels.pop();
        state = State::H;
    }

    // Goes from the innermost opener outward, so "a { b k=[1" warns about "]" before "}". A single
    // error follows, however many are missing.
    void reportUnclosed (int lastLine)
    {
        line = lastLine;
        const bool any = ! brackets.empty();
        for (auto it = brackets.items.rbegin(); it != brackets.items.rend(); ++it)
        {
            const char closing = *it == '{' ? '}' : (*it == '[' ? ']' : '>');
            reportMarkupProblem (std::string ("missing closing '") + closing + "'", line, false);
        }
        if (any)
            error ("one or more closing parentheses were missing");
    }

    State state;
    GuardedStack<char> brackets;
    GuardedStack<Level> levels;
    int line = 1;
};
} // namespace

Tokens checkMarkupStructure (const Tokens& tokens, bool valueOnly)
{
    return StructureCheck (valueOnly).run (tokens);
}
} // namespace tevrak::Layout
