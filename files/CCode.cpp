#include "files/CCode.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "files/Csv.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/TransferTable.h"

namespace CCode {

namespace {

// The keywords of C99 and C11, and those that later standards add, so that
// the pair stays valid under newer compilers too.
const char* const Keywords[] = {"auto",       "break",     "case",           "char",
                                "const",      "continue",  "default",        "do",
                                "double",     "else",      "enum",           "extern",
                                "float",      "for",       "goto",           "if",
                                "inline",     "int",       "long",           "register",
                                "restrict",   "return",    "short",          "signed",
                                "sizeof",     "static",    "struct",         "switch",
                                "typedef",    "union",     "unsigned",       "void",
                                "volatile",   "while",     "_Alignas",       "_Alignof",
                                "_Atomic",    "_Bool",     "_Complex",       "_Generic",
                                "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local",
                                "alignas",    "alignof",   "bool",           "constexpr",
                                "false",      "nullptr",   "static_assert",  "thread_local",
                                "true",       "typeof",    "typeof_unqual"};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// Text that can stand inside a C block comment: no comment start or end, no
// trigraph, no control character.
std::string CommentSafe(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::string out;
  for (char c : text) {
    if (!out.empty() && ((out.back() == '*' && c == '/') || (out.back() == '/' && c == '*') ||
                         (out.back() == '?' && c == '?')))
      out += ' ';
    out += c;
  }
  return out;
}

// ---- the network as the pair computes it ------------------------------------

// A connection into a cell: its source (compact number) and weight.
struct Source {
  int cell;
  int16_t weight;
};

// Consecutive sources of one cell: the first source and how many follow.
struct Run {
  int first;
  int count;
};

struct Model {
  int inputs = 0;
  int outputs = 0;
  int cells = 0;                             // cells the pair computes (inputs first, outputs last)
  std::vector<int> number;                   // compact cell -> cell number of the program (1-based)
  std::vector<std::vector<Source>> sources;  // per compact cell, ascending
  std::vector<Run> runs;
  std::vector<int> ends;         // ends[c]: runs of the cells 0..c
  std::vector<int16_t> weights;  // in the order of the runs
  int forwardWeights = 0;        // weights of connections into input cells (learning only)
  int forwardRuns = 0;
};

// Every cell and every connection i -> j with i < j inside the cells: the
// learning step changes the weights of all of them (those into input cells
// too, which the forward pass never reads).
Model AllCells() {
  Model m;
  m.inputs = NetGlobals::InputCount;
  m.outputs = NetGlobals::OutputCount;
  m.cells = NetGlobals::CellCount;
  m.sources.resize(m.cells);
  for (int c = 0; c < m.cells; ++c) {
    m.number.push_back(c + 1);
    for (int i = 1; i < c + 1; ++i)
      if (NetEngine::Connected[i][c + 1])
        m.sources[c].push_back({i - 1, NetEngine::Weights[i][c + 1]});
  }
  return m;
}

// What the working run needs: a connection of weight 0 adds 0 whatever its
// source, so it goes; a hidden cell from which no connection leads on to an
// output goes with its connections.
Model NeededCells() {
  const int n = NetGlobals::CellCount;
  const int nIn = NetGlobals::InputCount;
  const int first = n - NetGlobals::OutputCount + 1;
  std::vector<bool> needed(n + 1, false);
  for (int j = n; j > nIn; --j) {
    if (j >= first) needed[j] = true;
    if (!needed[j]) continue;
    for (int i = nIn + 1; i < j; ++i)
      if (NetEngine::Connected[i][j] && NetEngine::Weights[i][j] != 0) needed[i] = true;
  }
  Model m;
  m.inputs = nIn;
  m.outputs = NetGlobals::OutputCount;
  std::vector<int> compact(n + 1, -1);
  for (int c = 1; c <= n; ++c)
    if (c <= nIn || needed[c]) {
      compact[c] = static_cast<int>(m.number.size());
      m.number.push_back(c);
    }
  m.cells = static_cast<int>(m.number.size());
  m.sources.resize(m.cells);
  for (int c = nIn; c < m.cells; ++c) {
    const int j = m.number[c];
    for (int i = 1; i < j; ++i)
      if (NetEngine::Connected[i][j] && NetEngine::Weights[i][j] != 0 && compact[i] >= 0)
        m.sources[c].push_back({compact[i], NetEngine::Weights[i][j]});
  }
  return m;
}

void MakeRuns(Model& m) {
  m.ends.assign(m.cells, 0);
  for (int c = 0; c < m.cells; ++c) {
    const std::vector<Source>& s = m.sources[c];
    for (size_t k = 0; k < s.size(); ++k) {
      // A run holds input cells only or other cells only.
      if (k > 0 && s[k].cell == s[k - 1].cell + 1 && s[k].cell != m.inputs)
        ++m.runs.back().count;
      else
        m.runs.push_back({s[k].cell, 1});
      m.weights.push_back(s[k].weight);
    }
    m.ends[c] = static_cast<int>(m.runs.size());
    if (c < m.inputs) {
      m.forwardWeights = static_cast<int>(m.weights.size());
      m.forwardRuns = static_cast<int>(m.runs.size());
    }
  }
}

// ---- the reach of the table ----------------------------------------------------

struct Range {
  int64_t low;
  int64_t high;
};

constexpr Range Whole = {-32768, 32767};
constexpr int LastEntry = TransferTable::TableSize - 1;

int64_t Truncated(int64_t a, int64_t w) { return a * w / 100; }

// The values FixMul(a, w) takes for a in `a`: monotone in a; a quotient
// below -32768 wraps and may then be anything.
Range Product(Range a, int16_t w) {
  const int64_t p = Truncated(a.low, w), q = Truncated(a.high, w);
  const int64_t low = std::min(p, q), high = std::max(p, q);
  if (low < -32768) return Whole;
  return {std::min<int64_t>(low, 32767), std::min<int64_t>(high, 32767)};
}

// The table entry a net input looks up.
int Entry(int64_t x) { return x <= 0 ? 0 : x > LastEntry ? LastEntry : static_cast<int>(x); }

// The entries of the value table that the working run can look up, for
// every input vector: each cell's net input is bounded by the ranges of its
// sources' activations and its weights (a sum that may leave 16 bits wraps
// and may be anything).
Range ReachedEntries(const Model& m) {
  std::vector<Range> activation(m.cells, Whole);
  int low = LastEntry, high = 0;
  for (int c = m.inputs; c < m.cells; ++c) {
    Range net = {0, 0};
    // The sum wraps in 16 bits: only where the exact sums can leave them may
    // it be anything.
    for (const Source& s : m.sources[c]) {
      const Range p = Product(activation[s.cell], s.weight);
      net = {net.low + p.low, net.high + p.high};
    }
    if (net.low < -32768 || net.high > 32767) net = Whole;
    const int e0 = Entry(net.low), e1 = Entry(net.high);
    low = std::min(low, e0);
    high = std::max(high, e1);
    Range a = {TransferTable::ValueTable[e0], TransferTable::ValueTable[e0]};
    for (int e = e0; e <= e1; ++e) {
      a.low = std::min<int64_t>(a.low, TransferTable::ValueTable[e]);
      a.high = std::max<int64_t>(a.high, TransferTable::ValueTable[e]);
    }
    activation[c] = a;
  }
  if (low > high) return {0, 0};
  return {low, high};
}

// The entries [first, last] to store of the reached ones: the flat ends
// give the same value clamped to their inner entry.
Range Trimmed(const Fixed* table, Range reached) {
  int first = static_cast<int>(reached.low), last = static_cast<int>(reached.high);
  while (first < last && table[first + 1] == table[first]) ++first;
  while (last > first && table[last - 1] == table[last]) --last;
  return {first, last};
}

// ---- text ----------------------------------------------------------------------------

std::string Num(int64_t v) { return std::to_string(v); }

// The numbers as the rows of an initializer, `perLine` to a line.
std::string Rows(const std::vector<int>& values, size_t perLine) {
  std::string s;
  for (size_t k = 0; k < values.size(); ++k) {
    if (k % perLine == 0) s += "    ";
    s += Num(values[k]);
    if (k + 1 < values.size()) s += ",";
    s += (k % perLine == perLine - 1 || k + 1 == values.size()) ? "\n" : " ";
  }
  return s;
}

std::string TableArray(const std::string& type, const std::string& name,
                       const std::vector<int>& values, size_t perLine) {
  return type + " " + name + "[" + Num(static_cast<int64_t>(values.size())) + "] = {\n" +
         Rows(values, perLine) + "};\n";
}

// The name of cell `cell` of the program for the top comment.
std::string CellLabel(int cell) {
  const int nIn = NetGlobals::InputCount;
  const int first = NetGlobals::CellCount - NetGlobals::OutputCount + 1;
  if (cell <= nIn) return "\"" + CommentSafe(Csv::CellNameText(static_cast<uint16_t>(cell))) + "\"";
  if (cell >= first)
    return "\"" + CommentSafe(Csv::CellNameText(static_cast<uint16_t>(nIn + cell - first + 1))) +
           "\"";
  return "";
}

std::string CellList(int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) {
    std::string item = " " + Num(c) + " " + CellLabel(c);
    s += item + (c < to ? "," : "");
  }
  return s;
}

// The lookup in a stored part [first, last] of a table: what the program's
// lookup gives for every net input the pair can meet.
std::string Lookup(const std::string& function, const std::string& table, Range part) {
  std::string s = "/* The table at the net input x (hundredths), its end values beyond. */\n";
  s += "static int16_t " + function + "(int16_t x)\n{\n";
  if (part.low == part.high) {
    s += "    (void)x;\n    return " + table + "[0];\n}\n";
    return s;
  }
  s += "    if (x <= " + Num(part.low) + ") return " + table + "[0];\n";
  s += "    if (x >= " + Num(part.high) + ") return " + table + "[" + Num(part.high - part.low) +
       "];\n";
  s += "    return " + table + "[x" + (part.low == 0 ? "" : " - " + Num(part.low)) + "];\n}\n";
  return s;
}

std::vector<int> Part(const Fixed* table, Range part) {
  std::vector<int> v;
  for (int64_t k = part.low; k <= part.high; ++k) v.push_back(table[k]);
  return v;
}

std::string IndexType(int largest) { return largest <= 255 ? "uint8_t" : "uint16_t"; }

}  // namespace

std::string NameProblem(const std::string& name) {
  if (name.empty()) return "der Name ist leer; er muss ein C-Bezeichner sein (z. B. xor_net)";
  bool identifier = IsLetter(name[0]);
  for (char c : name)
    if (!IsLetter(c) && !IsDigit(c)) identifier = false;
  const std::string quoted = "\"" + name + "\"";
  if (!identifier)
    return quoted +
           " ist kein C-Bezeichner: nur Buchstaben a-z, A-Z, Ziffern und _, "
           "vorn keine Ziffer";
  for (const char* keyword : Keywords)
    if (name == keyword) return quoted + " ist ein Schluesselwort von C";
  if (name[0] == '_')
    return quoted + " beginnt mit _; solche Namen sind in C dem Compiler vorbehalten";
  if (name.find("__") != std::string::npos)
    return quoted + " enthaelt __; solche Namen sind in C dem Compiler vorbehalten";
  if (name.size() > MaxNameLength)
    return quoted + " ist zu lang: hoechstens " + Num(MaxNameLength) +
           " Zeichen (damit jeder Name des Paares in den 31 Zeichen bleibt, die C "
           "unterscheidet)";
  return "";
}

Pair Generate(const std::string& name, const std::string& base, bool learning) {
  Model m = learning ? AllCells() : NeededCells();
  MakeRuns(m);
  const std::string N = Upper(name);
  const int cells = NetGlobals::CellCount, nIn = NetGlobals::InputCount,
            nOut = NetGlobals::OutputCount;
  const int nHid = cells - nIn - nOut;
  const bool connections = !m.weights.empty();

  // Which table entries are stored.
  const Range reached = learning ? Range{0, LastEntry} : ReachedEntries(m);
  const Range valuePart = Trimmed(TransferTable::ValueTable, reached);
  const Range slopePart = Trimmed(TransferTable::SlopeTable, {0, LastEntry});

  // ---- the header -----------------------------------------------------------------
  std::string h;
  h +=
      "/* " + CommentSafe(name) + ": a network of Kelvaron as plain C99 (needs only <stdint.h>).\n";
  h += " * From the base \"" + CommentSafe(base) + "\" and its transfer table.\n";
  h += " *\n";
  h += " * Shape: " + Num(nIn) + " input, " + Num(nHid) + " hidden, " + Num(nOut) +
       " output cells (" + Num(cells) + " in all).\n";
  h += " *   input cells:" + CellList(1, nIn) + "\n";
  if (nHid > 0) h += " *   hidden cells: " + Num(nIn + 1) + " .. " + Num(nIn + nHid) + "\n";
  h += " *   output cells:" + CellList(nIn + nHid + 1, cells) + "\n";
  h += " *\n";
  h += " * Every value is in hundredths, as in the program: 100 stands for 1.00,\n";
  h += " * -25 for -0.25. The results are those of the program to the bit.\n";
  h += " *\n";
  h += " * Call:\n";
  h += " *   int16_t in[" + N + "_INPUTS] = {0};\n";
  h += " *   int16_t out[" + N + "_OUTPUTS];\n";
  h += " *   in[0] = 100;\n";
  h += " *   " + name + "_work(in, out);\n";
  if (learning) {
    h += " *   error = " + name + "_learn(in, target, 50);   (one step, factor 0.50)\n";
  }
  h += " */\n";
  h += "#ifndef " + N + "_H\n#define " + N + "_H\n\n#include <stdint.h>\n\n";
  h += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
  h += "#define " + N + "_INPUTS " + Num(nIn) + "\n";
  h += "#define " + N + "_HIDDEN " + Num(nHid) + "\n";
  h += "#define " + N + "_OUTPUTS " + Num(nOut) + "\n\n";
  h += "/* The working run of one pattern: out[k] receives the activation of\n";
  h += " * output cell k + 1 for the inputs in[0 .. " + N + "_INPUTS - 1]. */\n";
  h += "void " + name + "_work(const int16_t in[" + N + "_INPUTS], int16_t out[" + N +
       "_OUTPUTS]);\n";
  if (learning) {
    h += "\n/* One learning step of one pattern with the learning factor rate (50 is\n";
    h += " * 0.50): changes the weights as one step of the program's learning run\n";
    h += " * does and returns the pattern's error value. The average error of a\n";
    h += " * pass is the sum of its errors divided by the number of patterns. */\n";
    h += "int16_t " + name + "_learn(const int16_t in[" + N + "_INPUTS], const int16_t target[" +
         N + "_OUTPUTS], int16_t rate);\n";
    h += "\n/* The weight of the connection from cell `from` to cell `to` (cells\n";
    h += " * numbered 1 .. " + Num(cells) +
         " as in the program: inputs, hidden, outputs); 0 where\n";
    h += " * there is no connection. */\n";
    h += "int16_t " + name + "_weight(int from, int to);\n";
  }
  h += "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";

  // ---- the source -------------------------------------------------------------------
  const std::string p = name + "_";  // prefix of everything of the file
  std::string s;
  s += "/* " + CommentSafe(name) + ": the network; see " + CommentSafe(name) + ".h. */\n";
  s += "#include \"" + name + ".h\"\n\n";
  s += "#define " + N + "_CELLS " + Num(m.cells) + "\n";
  s += "#define " + N + "_FIRST_OUTPUT " + Num(m.cells - nOut) + "\n\n";
  const std::string C = N + "_CELLS";
  const std::string weightsType = learning ? "static int16_t" : "static const int16_t";
  if (connections) {
    s += "/* The weights, cell by cell and within a cell by source. */\n";
    std::vector<int> w(m.weights.begin(), m.weights.end());
    s += TableArray(weightsType, p + "weights", w, 12) + "\n";
    s += "/* The sources of the cells: runs of consecutive cells (first, count),\n";
    s += " * cell 0 counted from 0. */\n";
    s += "static const uint8_t " + p + "runs[" + Num(static_cast<int64_t>(m.runs.size())) +
         "][2] = {\n";
    for (size_t k = 0; k < m.runs.size(); ++k)
      s += "    {" + Num(m.runs[k].first) + ", " + Num(m.runs[k].count) + "}" +
           (k + 1 < m.runs.size() ? "," : "") + "\n";
    s += "};\n\n";
    s += "/* The runs of cell c are " + p + "ends[c - 1] .. " + p + "ends[c] - 1. */\n";
    s += TableArray("static const " + IndexType(static_cast<int>(m.runs.size())), p + "ends",
                    m.ends, 16) +
         "\n";
  }
  s += "/* The transfer function at the net inputs " + Num(valuePart.low) + " .. " +
       Num(valuePart.high) + " (hundredths);\n * below and above, the end values hold. */\n";
  s += TableArray("static const int16_t", p + "value", Part(TransferTable::ValueTable, valuePart),
                  12) +
       "\n";
  if (learning) {
    s += "/* Its slope at the net inputs " + Num(slopePart.low) + " .. " + Num(slopePart.high) +
         ". */\n";
    s += TableArray("static const int16_t", p + "slope", Part(TransferTable::SlopeTable, slopePart),
                    12) +
         "\n";
  }
  // Without connections the working run multiplies nothing.
  const bool multiplies = connections || learning;
  if (multiplies) {
    s += "/* v as a 16-bit two's complement number (its low 16 bits). */\n";
    s += "static int16_t " + p + "wrap(int32_t v)\n{\n";
    s += "    uint32_t u = (uint32_t)v & 0xFFFFu;\n";
    s += "    return u > 32767u ? (int16_t)((int32_t)u - 65536) : (int16_t)u;\n}\n\n";
    // The quotient by 100 from multiplications and shifts: a processor
    // without a divide instruction would otherwise call a routine of the
    // compiler's library. floor(u / 100) = floor(floor(u / 4) / 25), and
    // 1024 = 41 * 25 - 1 takes 10 bits off the dividend at a time; each
    // step adds 25 * K so that nothing goes below 0. Exact for every u up to
    // 2^30 (checked for all of them), the largest magnitude of a product.
    s += "/* u / 100 rounded down, for u up to 2^30, without a division. */\n";
    s += "static uint32_t " + p + "div100(uint32_t u)\n{\n";
    s += "    uint32_t m = u >> 2;\n";
    s += "    uint32_t x = (m & 1023u) + 262150u - (m >> 10);\n";
    s += "    uint32_t y = (x & 1023u) + 275u - (x >> 10);\n";
    s += "    return 41u * (m >> 10) - 10486u + 41u * (x >> 10) + ((y * 41944u) >> 20) - 11u;\n";
    s += "}\n\n";
    s += "/* a * b / 100 truncated toward zero; above 32767 it is 32767, below\n";
    s += " * -32768 it wraps. */\n";
    s += "static int16_t " + p + "mul(int16_t a, int16_t b)\n{\n";
    s += "    int32_t v = (int32_t)a * b;\n";
    s += "    uint32_t q;\n";
    s += "    if (v < 0) {\n";
    s += "        q = " + p + "div100((uint32_t)0 - (uint32_t)v);\n";
    s += "        return " + p + "wrap(-(int32_t)q);\n";
    s += "    }\n";
    s += "    q = " + p + "div100((uint32_t)v);\n";
    s += "    return q > 32767u ? (int16_t)32767 : (int16_t)q;\n}\n\n";
  }
  s += Lookup(p + "transfer", p + "value", valuePart) + "\n";
  if (learning) s += Lookup(p + "slope_at", p + "slope", slopePart) + "\n";

  // The forward pass. Input cells are read from in[] itself, the others
  // kept in act[] from the first cell after the inputs on; the output cells
  // go into out[] as they are computed. With learning, net[] receives the
  // net inputs and back[] starts at them: the learning step adds what each
  // cell's targets pass back and takes the net input off again, so that no
  // loop clears it (compilers turn such loops into calls of memset).
  const std::string I = N + "_INPUTS";
  const std::string F = N + "_FIRST_OUTPUT";
  const bool tangled = m.forwardRuns > 0;  // connections into input cells
  s += "/* The forward pass: the activations of the cells after the inputs (cell c\n";
  s += " * at act[c - " + I + "]), those of the outputs also in out[]";
  s += learning ? "; with net,\n * the net inputs (and back[] set to them) too. */\n" : ". */\n";
  s += "static void " + p + "propagate(const int16_t in[" + I + "], int16_t act[" + C + " - " + I +
       "], int16_t out[" + N + "_OUTPUTS]" + (learning ? ", int16_t *net, int32_t *back" : "") +
       ")\n{\n";
  s += "    int c;\n";
  if (connections) {
    s += "    int r = " + Num(m.forwardRuns) + ";\n";
    s += "    int w = " + Num(m.forwardWeights) + ";\n";
  }
  s += "    for (c = " + I + "; c < " + C + "; ++c) {\n";
  s += connections ? "        int32_t sum = 0;\n        int16_t a;\n" : "        int16_t a;\n";
  if (connections) {
    s += "        for (; r < " + p + "ends[c]; ++r) {\n";
    s += "            int first = " + p + "runs[r][0];\n";
    s += "            const int16_t *x = first < " + I + " ? in + first : act + (first - " + I +
         ");\n";
    s += "            const int16_t *end = x + " + p + "runs[r][1];\n";
    s += "            const int16_t *v = " + p + "weights + w;\n";
    s += "            while (x < end) sum += " + p + "mul(*x++, *v++);\n";
    s += "            w += " + p + "runs[r][1];\n";
    s += "        }\n";
  } else {
    s += "        (void)in;\n";
  }
  const std::string net = connections ? p + "wrap(sum)" : "0";
  if (learning) {
    s += "        if (net != 0) {\n";
    s += "            net[c - " + I + "] = " + net + ";\n";
    s += "            back[c] = " + std::string(connections ? "sum" : "0") + ";\n";
    s += "        }\n";
  }
  s += "        a = " + p + "transfer(" + net + ");\n";
  s += "        act[c - " + I + "] = a;\n";
  s += "        if (c >= " + F + ") out[c - " + F + "] = a;\n";
  s += "    }\n}\n\n";

  s += "void " + name + "_work(const int16_t in[" + I + "], int16_t out[" + N + "_OUTPUTS])\n{\n";
  s += "    int16_t act[" + C + " - " + I + "];\n";
  s += "    " + p + "propagate(in, act, out" + (learning ? ", 0, 0" : "") + ");\n";
  s += "}\n";

  if (learning) {
    s += "\n/* The error value of a pattern from the sum of its squared output\n";
    s += " * deltas: its magnitude times 100 divided by the number of outputs, with\n";
    s += " * 16-bit steps (the last digits go for sums from 3.27 and 32.76). */\n";
    // The pattern error divides by the number of outputs; a long division
    // of its own keeps that free of library calls too (once per step).
    const bool divides = nOut > 1;
    const auto quotient = [&](const std::string& x) {
      return divides ? p + "div((int32_t)" + x + ")" : "(int32_t)" + x;
    };
    if (divides) {
      s += "/* x / " + N + "_OUTPUTS truncated toward zero, by long division. */\n";
      s += "static int32_t " + p + "div(int32_t x)\n{\n";
      s += "    uint32_t u = x < 0 ? (uint32_t)0 - (uint32_t)x : (uint32_t)x;\n";
      s += "    uint32_t q = 0, r = 0;\n";
      s += "    int k;\n";
      s += "    for (k = 31; k >= 0; --k) {\n";
      s += "        r = (r << 1) | ((u >> k) & 1u);\n";
      s += "        if (r >= (uint32_t)" + N + "_OUTPUTS) {\n";
      s += "            r -= (uint32_t)" + N + "_OUTPUTS;\n";
      s += "            q |= (uint32_t)1 << k;\n";
      s += "        }\n";
      s += "    }\n";
      s += "    return x < 0 ? -(int32_t)q : (int32_t)q;\n}\n\n";
    }
    s += "/* The error value of a pattern from the sum of its squared output\n";
    s += " * deltas: its magnitude times 100 divided by the number of outputs, with\n";
    s += " * 16-bit steps (the last digits go for sums from 3.27 and 32.76). */\n";
    s += "static int16_t " + p + "error(int32_t sum)\n{\n";
    s += "    int16_t a = " + p + "wrap(sum);\n";
    s += "    if (a < 0) a = " + p + "wrap(-(int32_t)a);\n";
    s += "    if (a < 327) return " + p + "wrap(" + quotient(p + "wrap((int32_t)a * 100)") + ");\n";
    s += "    if (a <= 3275) return " + p + "wrap(" + quotient(p + "wrap((int32_t)a * 10)") +
         " * 10);\n";
    s += "    return " + p + "wrap(" + quotient("a") + " * 100);\n}\n\n";

    s += "int16_t " + name + "_learn(const int16_t in[" + I + "], const int16_t target[" + N +
         "_OUTPUTS], int16_t rate)\n{\n";
    s += "    int16_t act[" + C + " - " + I + "];\n";
    s += "    int16_t net[" + C + " - " + I + "];\n";
    s += "    int16_t out[" + N + "_OUTPUTS];\n";
    s += "    int32_t back[" + C + "];\n";
    s += "    int32_t sum = 0;\n    int c;\n";
    if (connections)
      s += "    int r;\n    int w = " + Num(static_cast<int64_t>(m.weights.size())) + ";\n";
    else
      s += "    (void)rate;\n";
    s += "    " + p + "propagate(in, act, out, net, back);\n";
    if (tangled)
      for (int c = 0; c < m.inputs; ++c) s += "    back[" + Num(c) + "] = 0;\n";
    s += "    /* From the last cell down: its delta, then what it passes back to its\n";
    s += "     * sources and the change of their weights (all from the weights of the\n";
    s += "     * forward pass). */\n";
    s += "    for (c = " + C + " - 1; c >= " + (tangled ? std::string("1") : I) + "; --c) {\n";
    s += "        int16_t d;\n";
    s += "        if (c >= " + F + ") {\n";
    s += "            d = " + p + "mul(" + p + "wrap((int32_t)target[c - " + F + "] - out[c - " +
         F + "]), " + p + "slope_at(net[c - " + I + "]));\n";
    s += "            sum += " + p + "mul(d, d);\n";
    if (!connections) {
      s += "        }\n    }\n    (void)back;\n";
    } else {
      s += "        } else";
      s += tangled ? " if (c >= " + I + ") {\n" : " {\n";
      s += "            d = " + p + "mul(" + p + "wrap(back[c] - net[c - " + I + "]), " + p +
           "slope_at(net[c - " + I + "]));\n";
      s += "        }";
      if (tangled)
        s += " else {\n            d = " + p + "mul(" + p + "wrap(back[c]), " + p +
             "slope_at(0));\n        }";
      s += "\n";
      s += "        for (r = " + p + "ends[c] - 1; r >= " + p + "ends[c - 1]; --r) {\n";
      s += "            int first = " + p + "runs[r][0];\n";
      s += "            int i = first + " + p + "runs[r][1];\n";
      s += "            if (first < " + I + ") {\n";
      s += "                while (i-- > first) {\n";
      s += "                    --w;\n";
      if (tangled) s += "                    back[i] += " + p + "mul(d, " + p + "weights[w]);\n";
      s += "                    " + p + "weights[w] = " + p + "wrap((int32_t)" + p +
           "weights[w] + " + p + "mul(rate, " + p + "mul(d, in[i])));\n";
      s += "                }\n";
      s += "            } else {\n";
      s += "                while (i-- > first) {\n";
      s += "                    --w;\n";
      s += "                    back[i] += " + p + "mul(d, " + p + "weights[w]);\n";
      s += "                    " + p + "weights[w] = " + p + "wrap((int32_t)" + p +
           "weights[w] + " + p + "mul(rate, " + p + "mul(d, act[i - " + I + "])));\n";
      s += "                }\n";
      s += "            }\n";
      s += "        }\n    }\n";
    }
    s += "    return " + p + "error(sum);\n}\n\n";

    s += "int16_t " + name + "_weight(int from, int to)\n{\n";
    if (connections) {
      s += "    int c, r, w = 0;\n";
      s += "    if (from < 1 || to <= from || to > " + C + ") return 0;\n";
      s += "    for (c = 1; c < to - 1; ++c)\n";
      s += "        for (r = " + p + "ends[c - 1]; r < " + p + "ends[c]; ++r) w += " + p +
           "runs[r][1];\n";
      s += "    for (r = " + p + "ends[to - 2]; r < " + p + "ends[to - 1]; ++r) {\n";
      s += "        int first = " + p + "runs[r][0] + 1;\n";
      s += "        if (from >= first && from < first + " + p + "runs[r][1])\n";
      s += "            return " + p + "weights[w + from - first];\n";
      s += "        w += " + p + "runs[r][1];\n";
      s += "    }\n";
      s += "    return 0;\n";
    } else {
      s += "    (void)from;\n    (void)to;\n    return 0;\n";
    }
    s += "}\n";
  }
  return {h, s};
}

}  // namespace CCode
