/*
 * Generates reproducible invoice documents together with the values a reader or learner should
 * find in them. generate() fixes one VendorStyle per vendor, compose() draws the values of a
 * document and has a Composer lay them out row by row, and build() turns the resulting Draft into
 * a SyntheticDocument with words, pages, fields and truth. The random draws come from Rng objects
 * seeded from the options, so adding, removing or reordering a draw changes what is drawn after
 * it. The remaining functions select or copy documents and write them to batches in memory or on
 * disk.
 */
#include "synthetic_invoices.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace synthetic {

// ---- random source ----------------------------------------------------------------------

uint64_t Rng::next() {
    // The state moves on by a fixed odd step and a mixed copy of it is returned, so equal seeds
    // give equal sequences and the state itself is never scrambled.
    m_state += 0x9E3779B97F4A7C15ull;
    uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Gives 0 to n - 1 from the upper 32 bits of a draw. With an upper half of 0x80000000 and n = 6
// the product shifted down is 3. For n = 0 nothing is drawn, so the sequence does not move on.
uint32_t Rng::below(uint32_t n) {
    if (n == 0) return 0;
    // Multiply-shift instead of a modulo: no bias worth speaking of, and the
    // same result on every platform.
    return static_cast<uint32_t>(((next() >> 32) * static_cast<uint64_t>(n)) >> 32);
}

// Both ends are included: range(1, 12) can give 12. An empty or one-value range returns lo without
// a draw. The span is worked out in 64 bits because hi - lo can exceed an int32_t.
int32_t Rng::range(int32_t lo, int32_t hi) {
    if (hi <= lo) return lo;
    const auto span = static_cast<uint32_t>(static_cast<int64_t>(hi) - lo + 1);
    return static_cast<int32_t>(lo + static_cast<int64_t>(below(span)));
}

namespace {

// Derives one seed from two numbers, and their order matters. generate() nests it to give each
// vendor and document number a sequence of its own, so one document's draws do not shift those of
// the next.
uint64_t mix(uint64_t a, uint64_t b) {
    Rng r(a * 0x100000001B3ull ^ (b + 0x632BE59BD9B4E019ull));
    return r.next();
}

// `v` in decimal, zero-padded to `width` digits.
std::string zeroPad(long long v, size_t width) {
    // A number already longer than the width keeps all its digits.
    std::string s = std::to_string(v);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

// Reduces a printed invoice number to the form its label has: "INV-48213" gives "48213" and
// "NR58392-07" gives "5839207". Leading zeros go, and a text without a digit other than 0 gives
// "0".
std::string digitsOf(const std::string& text) {
    std::string d;
    for (char c : text)
        if (c >= '0' && c <= '9') d.push_back(c);
    const size_t first = d.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : d.substr(first);
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string s;
    for (const std::string& p : pieces) {
        if (!s.empty()) s.push_back(' ');
        s += p;
    }
    return s;
}

// ---- vocabulary ---------------------------------------------------------------------------
// No word here folds to a month name (the store's date merge would take it
// for one), and no label carries a digit.

struct Language {
    // Each list holds the OCR words of one label, and each word is placed as a box of its own.
    // itemHeads needs five entries, since compose() reads indexes 0 to 4 for the table columns.
    std::vector<std::string> title, number, date, customer, order, net, vat, total, delivery,
        itemHeads, thanks, bank, previous, deposit;
    // compose() replaces the '#' at the position find() returns, so a text without one would make
    // replace() throw.
    const char* terms;  // one '#': the days
    const char* page;
};

// Built on first use and kept until the program ends, which lets each VendorStyle hold a plain
// pointer to its entry.
const std::vector<Language>& languages() {
    static const std::vector<Language> list = {
        {{"INVOICE"}, {"Invoice", "No."}, {"Invoice", "Date:"}, {"Customer", "ID:"},
         {"Order", "No."}, {"Net", "amount"}, {"VAT"}, {"Total", "due"}, {"Delivery", "date:"},
         {"Pos", "Description", "Qty", "Unit", "Amount"},
         {"Thank", "you", "for", "your", "business"}, {"Bank", "IBAN"},
         {"Previous", "balance"}, {"Deposit", "received"}, "Payment due within # days", "Page"},
        {{"RECHNUNG"}, {"Rechnung", "Nr."}, {"Rechnungsdatum:"}, {"Kundennummer:"},
         {"Bestellnummer:"}, {"Nettobetrag"}, {"MwSt"}, {"Gesamtbetrag"}, {"Lieferdatum:"},
         {"Pos.", "Bezeichnung", "Menge", "Einzelpreis", "Betrag"},
         {"Vielen", "Dank", "fuer", "Ihren", "Auftrag"}, {"Bankverbindung", "IBAN"},
         {"Alter", "Saldo"}, {"Anzahlung", "erhalten"}, "Zahlbar innerhalb von # Tagen",
         "Seite"},
        {{"FACTUUR"}, {"Factuurnummer:"}, {"Factuurdatum:"}, {"Klantnummer:"},
         {"Ordernummer:"}, {"Subtotaal"}, {"BTW"}, {"Totaal", "te", "betalen"},
         {"Leverdatum:"}, {"Nr.", "Omschrijving", "Aantal", "Prijs", "Bedrag"},
         {"Hartelijk", "dank", "voor", "uw", "bestelling"}, {"Bank", "IBAN"},
         {"Vorig", "saldo"}, {"Aanbetaling", "ontvangen"}, "Te voldoen binnen # dagen",
         "Pagina"},
        {{"FATTURA"}, {"Fattura", "n."}, {"Data", "fattura:"}, {"Codice", "cliente:"},
         {"Ordine", "n."}, {"Imponibile"}, {"IVA"}, {"Totale", "fattura"},
         {"Data", "consegna:"}, {"Rif.", "Descrizione", "Qta", "Prezzo", "Importo"},
         {"Grazie", "per", "la", "preferenza"}, {"Banca", "IBAN"}, {"Saldo", "precedente"},
         {"Acconto", "ricevuto"}, "Pagamento a # giorni data fattura", "Pagina"},
        {{"FACTURE"}, {"Facture", "No"}, {"Date", "facture:"}, {"Code", "client:"},
         {"Commande", "No"}, {"Total", "HT"}, {"TVA"}, {"Total", "TTC"},
         {"Date", "livraison:"}, {"Ref.", "Designation", "Qte", "Prix", "Montant"},
         {"Merci", "pour", "votre", "confiance"}, {"Banque", "IBAN"},
         {"Solde", "anterieur"}, {"Acompte", "recu"}, "Paiement a # jours net", "Page"},
    };
    return list;
}

// The first five firms stand in the order of the languages above, so vendors 0 to 4 of the
// learning cycle get a name that suits their language. Names need at least one word, because
// makeVendor() may insert another after the first.
const std::vector<std::vector<std::string>>& companies() {
    static const std::vector<std::vector<std::string>> list = {
        {"Brightwater", "Tools", "Ltd"},        {"Nordlicht", "Maschinenbau", "GmbH"},
        {"Van", "Dijk", "Verpakkingen", "BV"},  {"Officine", "Ferraresi", "SpA"},
        {"Atelier", "Lumiere", "SARL"},         {"Cobalt", "Office", "Supplies", "Inc"},
        {"Hansen", "Elektro", "GmbH"},          {"Kestrel", "Logistics", "Ltd"},
        {"Tulip", "Print", "Studio", "BV"},     {"Riva", "Ceramiche", "Srl"},
        {"Boreal", "Papeterie", "SA"},          {"Quarry", "Stone", "Works", "LLC"},
    };
    return list;
}

const std::vector<std::string> kCompanyExtras = {"Holding", "Trading", "Services", "Group",
                                                 "Partners", "Industries", "Systems", "Works"};
const std::vector<std::string> kStreets = {"Harbour", "Mill", "Park", "Station", "Linden",
                                           "Kerk", "Roma", "Centrale", "Bahnhof", "Market",
                                           "Canal", "Bridge", "Castle", "Orchard"};
const std::vector<std::string> kStreetKinds = {"Road", "Lane", "Avenue", "Street", "strasse",
                                               "straat", "Way", "Square"};
const std::vector<std::string> kCities = {"Bristol", "Hamburg", "Utrecht", "Bologna",
                                          "Lyon", "Leeds", "Munich", "Leiden", "Verona",
                                          "Nantes", "Graz", "Basel", "Dresden", "Ghent"};
const std::vector<std::string> kPeople = {"Aldridge", "Bakker", "Conti", "Dubois", "Eriksen",
                                          "Fischer", "Greco", "Hughes", "Ivanova", "Jansen",
                                          "Keller", "Lambert", "Moreau", "Novak", "Olsen",
                                          "Peters", "Rossi", "Schmidt", "Torres", "Vogel",
                                          "Weber", "Young"};
const std::vector<std::string> kForms = {"GmbH", "Ltd", "BV", "Srl", "SA", "AG", "Inc", "KG"};
const std::vector<std::string> kAdjectives = {
    "Steel", "Copper", "Premium", "Heavy", "Compact", "Standard", "Large", "Small",
    "Blue", "Green", "Recycled", "Glossy", "Matte", "Industrial", "Portable", "Digital",
    "Thermal", "Ergonomic", "Brass", "Nylon"};
const std::vector<std::string> kNouns = {
    "Bolts", "Screws", "Cable", "Toner", "Paper", "Folder", "Pallet", "Crate", "Hinge",
    "Valve", "Bracket", "Filter", "Lamp", "Chair", "Desk", "Ribbon", "Gasket", "Nozzle",
    "Spring", "Washer", "Clamp", "Envelope"};
const std::vector<std::string> kPacks = {"pcs", "box", "roll", "kg", "pack", "unit"};
const std::vector<std::vector<std::string>> kNotes = {
    {"Goods", "remain", "our", "property", "until", "paid", "in", "full."},
    {"Please", "quote", "the", "invoice", "number", "with", "your", "payment."},
    {"Delivery", "free", "domicile", "within", "the", "region."},
    {"Claims", "must", "be", "made", "within", "eight", "days", "of", "receipt."},
    {"Prices", "include", "packaging", "and", "insurance."},
    {"Our", "general", "terms", "of", "sale", "apply."},
    {"Questions?", "Call", "our", "service", "desk", "any", "weekday."},
};

// The draws are sequenced one by one: the order in which the operands of
// an expression are evaluated differs between compilers.
std::string streetName(Rng& rng) {
    const std::string name = rng.pick(kStreets);
    return name + rng.pick(kStreetKinds);
}

const char* const kMonthNames[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};
const char* const kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---- formats ------------------------------------------------------------------------------

// A printed value: its OCR pieces, whether the store joins them into one
// word, and whether they stand a thousands gap apart.
struct Printed {
    // The pieces are separate words on the page whatever the flags say; joined decides how many
    // tokens they make.
    std::vector<std::string> pieces;
    bool joined = true;
    // Set for amounts with blank-separated groups, where place() uses half a character width as
    // the gap instead of wordGap().
    bool tight = false;
};

// Thousands groups of a non-negative number, most significant first.
std::vector<std::string> groupsOf(long long units) {
    // The first group takes the digits left over from groups of three, or three when none are left
    // over: 1234567 gives "1", "234", "567" and 123456 gives "123", "456". Zero gives the single
    // group "0".
    std::vector<std::string> groups;
    std::string digits = std::to_string(units);
    size_t head = digits.size() % 3;
    if (head == 0) head = 3;
    groups.push_back(digits.substr(0, head));
    for (size_t i = head; i < digits.size(); i += 3) groups.push_back(digits.substr(i, 3));
    return groups;
}

constexpr int kAmountStyles = 6;

// 0 "1,234.56"  1 "1.234,56"  2 "1 234,56"  3 "1234.56"  4 "1234,56"  5 "1 234.56"
Printed formatAmount(long long cents, int style) {
    // Expects a non-negative amount. For 123456 cents the units are 1234 and the fraction is "56";
    // style 1 makes the single piece "1.234,56", while style 2 makes the pieces "1" and "234,56".
    const long long units = cents / 100;
    const std::string frac = zeroPad(cents % 100, 2);
    const std::vector<std::string> groups = groupsOf(units);
    Printed p;
    auto joinGroups = [&](char sep) {
        std::string s;
        for (size_t i = 0; i < groups.size(); ++i) {
            if (i > 0) s.push_back(sep);
            s += groups[i];
        }
        return s;
    };
    switch (style) {
    case 0: p.pieces = {joinGroups(',') + "." + frac}; break;
    case 1: p.pieces = {joinGroups('.') + "," + frac}; break;
    case 3: p.pieces = {std::to_string(units) + "." + frac}; break;
    case 4: p.pieces = {std::to_string(units) + "," + frac}; break;
    default:  // 2 and 5: the groups are OCR words of their own
        p.pieces = groups;
        p.pieces.back() += (style == 2 ? "," : ".") + frac;
        // Below 1000 there is just one group and so no gap to narrow.
        p.tight = groups.size() > 1;
        break;
    }
    return p;
}

// The label form of an amount does not depend on the vendor's style: 123456 cents gives "1234.56"
// whether the page shows "1.234,56" or "1 234,56".
std::string amountLabel(long long cents) {
    return std::to_string(cents / 100) + "." + zeroPad(cents % 100, 2);
}

constexpr int kDateStyles = 7;

struct Date {
    int year, month, day;
};

// 0 "05.03.2024"  1 "2024-03-05"  2 "03/05/2024"  3 "5 March 2024"
// 4 "March 5, 2024"  5 "05-Mar-2024"  6 "5. Mar. 2024"
Printed formatDate(const Date& d, int style) {
    // The month must be 1 to 12, as it indexes the name tables after subtracting 1. Styles 3, 4
    // and 6 give three pieces but leave joined set, so the date is three words on the page and one
    // token.
    const std::string dd = zeroPad(d.day, 2), mm = zeroPad(d.month, 2);
    const std::string yyyy = std::to_string(d.year), day = std::to_string(d.day);
    const std::string name = kMonthNames[d.month - 1], shortName = kMonthShort[d.month - 1];
    Printed p;
    switch (style) {
    case 0: p.pieces = {dd + "." + mm + "." + yyyy}; break;
    case 1: p.pieces = {yyyy + "-" + mm + "-" + dd}; break;
    case 2: p.pieces = {mm + "/" + dd + "/" + yyyy}; break;
    case 3: p.pieces = {day, name, yyyy}; break;
    case 4: p.pieces = {name, day + ",", yyyy}; break;
    case 5: p.pieces = {dd + "-" + shortName + "-" + yyyy}; break;
    default: p.pieces = {day + ".", shortName + ".", yyyy}; break;
    }
    return p;
}

// Year, month and day without separators, so 5 March 2024 has the label "20240305" in each print
// style.
std::string dateLabel(const Date& d) {
    return zeroPad(d.year, 4) + zeroPad(d.month, 2) + zeroPad(d.day, 2);
}

Date randomDate(Rng& rng) {
    // Day 28 is the highest drawn because it exists in every month. The braces also fix the order
    // of the three draws, since an initializer list is evaluated from left to right.
    return {rng.range(2023, 2025), rng.range(1, 12), rng.range(1, 28)};
}

// Steps back day by day in a calendar where each month has 28 days, which keeps the result a valid
// date. Five days before 3 March is 26 February: 2 March, 1 March, then 28, 27 and 26 February.
Date daysBefore(Date d, int days) {
    for (int i = 0; i < days; ++i) {
        if (--d.day == 0) {
            d.day = 28;
            if (--d.month == 0) {
                d.month = 12;
                --d.year;
            }
        }
    }
    return d;
}

constexpr int kNumberStyles = 5;

// 0 "INV-48213"  1 "2024-4817"  2 "583920"  3 "R5839201"  4 "NR58392-07"
std::string formatInvoiceNumber(Rng& rng, int style, int year) {
    // Each range has a fixed number of digits and no leading zero, so the length of a style's
    // number does not vary. Style 1 starts with the year of the invoice date.
    switch (style) {
    case 0: return "INV-" + std::to_string(rng.range(10000, 99999));
    case 1: return std::to_string(year) + "-" + std::to_string(rng.range(1000, 9999));
    case 2: return std::to_string(rng.range(100000, 999999));
    case 3: return "R" + std::to_string(rng.range(1000000, 9999999));
    default: {
        // Drawn in a statement of its own, before the suffix, so that the order of the two draws
        // does not depend on the compiler.
        const std::string head = std::to_string(rng.range(10000, 99999));
        return "NR" + head + "-" + zeroPad(rng.range(1, 99), 2);
    }
    }
}

std::string letters(Rng& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + rng.below(26)));
    return s;
}

// 0 "KD-48213"  1 "C4821-QX"  2 "CUST04821"  3 "QX482133"  4 "ACC-QXZ482"
std::string formatCustomerId(Rng& rng, int style) {
    // Styles 1, 3 and 4 mix letters and digits from several draws; the first part is stored in
    // head before the second is drawn, which keeps the result the same with every compiler.
    switch (style) {
    case 0: return "KD-" + std::to_string(rng.range(10000, 99999));
    case 1: {
        const std::string head = std::to_string(rng.range(1000, 9999));
        return "C" + head + "-" + letters(rng, 2);
    }
    case 2: return "CUST" + zeroPad(rng.range(1, 99999), 5);
    case 3: {
        const std::string head = letters(rng, 2);
        return head + std::to_string(rng.range(100000, 999999));
    }
    default: {
        const std::string head = letters(rng, 3);
        return "ACC-" + head + std::to_string(rng.range(100, 999));
    }
    }
}

// ---- vendor styles ------------------------------------------------------------------------

constexpr int32_t kPageWidth = 2480;
// Composer::fits() measures against this height less a margin of 160, and build() gives the full
// size to each page's bounding box.
constexpr int32_t kPageHeight = 3508;
// Upper limit applied by generate(). It keeps vendor indexes below 1000, so the style seeds, which
// add 1000 to the index, are not mixed from the same pair as the document seeds.
constexpr int32_t kMaxVendors = 64;

// What stays the same over all documents of one vendor: names, formats, and the positions of
// blocks and columns. compose() varies the values and the Composer adds small shifts, so documents
// of a vendor look alike without being equal.
struct VendorStyle {
    int32_t index = 0;
    int32_t id = 0;
    const Language* lang = nullptr;
    std::vector<std::string> company;
    std::vector<std::string> street, city, phone;
    std::vector<std::vector<std::string>> products;
    // cw is the width of one character; height is the height of a word box and pitch the distance
    // from one row to the next.
    int32_t cw = 10, height = 20, pitch = 46, top = 150, left = 200;
    int amountStyle = 0, dateStyle = 0, numberStyle = 0, customerStyle = 0;
    int32_t vatPermille = 190;
    int order = 0;             // block order variant
    bool metaInline = false;   // value right after its label, else in a column
    // metaValueX is used just when the value does not follow its label inline.
    int32_t metaX = 0, metaValueX = 0;
    bool recipientBeside = false;
    int32_t recipientX = 0;
    // The names ending in Right hold right edges, for cells whose text ends at that position.
    int32_t colPos = 0, colDesc = 0, colQtyRight = 0, colUnitRight = 0, colAmountRight = 0;
    int32_t totalsLabelX = 0, totalsValueRight = 0;
    bool twoPages = false;     // totals and terms always on a second page
};

VendorStyle makeVendor(Profile profile, uint64_t seed, int32_t v, int32_t vendors) {
    // The generator depends on the seed and the vendor index, not on how many vendors there are,
    // so asking for more vendors leaves these draws alone. A new draw belongs at the end if the
    // existing layouts are to stay as they are.
    Rng rng(mix(seed, 1000 + static_cast<uint64_t>(v)));
    VendorStyle s;
    s.index = v;
    const bool cycle = profile == Profile::LearningCycle;
    // The learning cycle uses ids from 101 and the invoice profile ids from 201. With at most 64
    // vendors the ranges 101 to 164 and 201 to 264 do not meet.
    s.id = (cycle ? 101 : 201) + v;
    const auto& langs = languages();
    const auto& firms = companies();
    s.lang = &langs[static_cast<size_t>((v + (cycle ? 0 : 1)) % static_cast<int32_t>(langs.size()))];
    const size_t firmCount = firms.size();
    // The invoice profile starts four firms further on and one language further on, so vendor 0
    // differs between the two profiles in both.
    const size_t firm = (static_cast<size_t>(v) + (cycle ? 0u : 4u)) % firmCount;
    s.company = firms[firm];
    // From the thirteenth vendor on the firm names come round again and get an extra word. Vendor
    // 12 of the learning cycle is firm 0 with extra 0: "Brightwater Holding Tools Ltd".
    if (static_cast<size_t>(v) >= firmCount)  // more vendors than names
        s.company.insert(s.company.begin() + 1,
                         kCompanyExtras[(static_cast<size_t>(v) / firmCount - 1) % kCompanyExtras.size()]);
    s.street = {streetName(rng), std::to_string(rng.range(1, 180))};
    s.city = {std::to_string(rng.range(10000, 99999)), rng.pick(kCities)};
    s.phone = {"Tel.", "+" + std::to_string(rng.range(31, 49)), std::to_string(rng.range(20, 899)),
               std::to_string(rng.range(100000, 9999999))};
    // The inner braces keep the three picks in order. A product may occur twice in the list, as
    // the draws are independent.
    for (int i = 0; i < 12; ++i)
        s.products.push_back({rng.pick(kAdjectives), rng.pick(kNouns), rng.pick(kPacks)});

    s.cw = rng.range(9, 12);
    s.height = 2 * s.cw;
    // With cw from 9 to 12 the height is 18 to 24, which gives a pitch of 42 to 58 in the learning
    // cycle and 48 to 66 for invoices.
    s.pitch = s.height + (cycle ? rng.range(24, 34) : rng.range(30, 42));
    s.top = rng.range(110, 240);
    s.left = rng.range(140, 300);

    // Formats cycle through the vendors so that every style occurs.
    s.amountStyle = static_cast<int>((v + (cycle ? 0 : 2)) % kAmountStyles);
    // Multiplying by 3 still visits all seven styles in seven consecutive vendors, because 3 and 7
    // share no factor. Invoice vendors 0 to 3 get styles 1, 4, 0 and 3.
    s.dateStyle = static_cast<int>((cycle ? v : v * 3 + 1) % kDateStyles);
    s.numberStyle = static_cast<int>(v % kNumberStyles);
    // Shifted by two against the number style, so vendor 0 combines "INV-" invoice numbers with
    // "CUST" customer ids.
    s.customerStyle = static_cast<int>((v + 2) % 5);
    static const int32_t rates[8] = {190, 200, 210, 70, 250, 100, 160, 220};
    // Rates are in thousandths, so 190 means 19%, and they repeat after eight vendors.
    s.vatPermille = rates[v % 8];

    s.order = static_cast<int>(rng.below(3));
    s.metaInline = rng.chance(50);
    s.metaX = rng.chance(50) ? s.left : rng.range(1250, 1400);
    s.metaValueX = s.metaX + rng.range(380, 470);
    // When the recipient stands beside the header it gets an x in the right half; otherwise it
    // stays near the left margin in rows of its own.
    s.recipientBeside = rng.chance(50);
    s.recipientX = s.recipientBeside ? rng.range(1300, 1500) : s.left + rng.range(0, 60);

    // Columns of the table and of the totals; the totals column moves from
    // vendor to vendor in clear steps, so no two of a profile share it.
    static const int32_t slot[8] = {3, 7, 1, 5, 0, 6, 2, 4};
    // The eight slots differ by at least one step of 90 and the jitter takes away at most 20, so
    // the columns of the first eight vendors are at least 70 apart. Vendor 0 has slot 3 and ends
    // at 1890, give or take 10.
    s.totalsValueRight = 1620 + 90 * slot[v % 8] + rng.range(-10, 10);
    s.totalsLabelX = s.totalsValueRight - rng.range(520, 640);
    s.colPos = s.left;
    s.colDesc = s.left + rng.range(90, 130);
    s.colQtyRight = s.left + rng.range(880, 960);
    s.colUnitRight = s.colQtyRight + rng.range(260, 320);
    // The amount column shares the right edge of the totals unless that would bring it closer than
    // 300 to the unit prices.
    s.colAmountRight = std::max(s.colUnitRight + 300, s.totalsValueRight);
    // Picks the fourth vendor of the learning cycle, or the last one when there are fewer than
    // four. generate() switches it off for single pages.
    s.twoPages = cycle && v == std::min<int32_t>(3, vendors - 1);
    return s;
}

// ---- page composition ---------------------------------------------------------------------

struct Cell {
    // The left edge of the text, or its right edge when alignRight is set, before the document's
    // shift and the jitter.
    int32_t x = 0;
    bool alignRight = false;
    Printed text;
    // Only a value other than 0 makes place() record a FieldPlace, so printed decoys carry 0.
    int16_t field = 0;  // declared field the value belongs to, 0 none
};

// Makes a cell whose pieces count as separate tokens, for labels and running text. value() below
// keeps the joined flag of its Printed, so an amount or a date can remain one token.
Cell word(int32_t x, std::vector<std::string> pieces, bool right = false) {
    Cell c;
    c.x = x;
    c.alignRight = right;
    c.text.pieces = std::move(pieces);
    c.text.joined = false;
    return c;
}

Cell value(int32_t x, Printed text, int16_t field = 0, bool right = false) {
    Cell c;
    c.x = x;
    c.alignRight = right;
    c.text = std::move(text);
    c.field = field;
    return c;
}

struct PlacedWord {
    std::string text;
    BoundingBox box;
};

// Records where a declared field was printed: the box around all its pieces and their text joined
// with blanks. build() matches it to a label by the field id.
struct FieldPlace {
    int16_t field = 0;
    int32_t page = 0;
    BoundingBox box;
    std::string printed;
};

// Lays out rows from top to bottom and keeps three records in step: the words of each page, the
// tokens over all pages and the places of declared fields. Callers use row() and skip(); place()
// does the work and moves the cursor. Style and generator are held by reference and must outlive
// the object.
class Composer {
public:
    Composer(const VendorStyle& style, Rng& rng) : m_style(style), m_rng(rng) {
        // One shift for the whole document, drawn once, moves all its words together. Smaller
        // jitter per row, cell and word is added on top in place().
        m_dx = rng.range(-18, 18);
        m_dy = rng.range(-18, 18);
        // The first page must exist before any row, since place() writes to the last page.
        m_pages.emplace_back();
        m_y = style.top;
    }

    // Moves the cursor without checking the page end; the next row() does that and starts a new
    // page if needed.
    void skip(int rows = 1) { m_y += rows * m_style.pitch; }

    void newPage() {
        m_pages.emplace_back();
        m_y = m_style.top;
        // A continuation head: the vendor's name and the page number.
        std::vector<Cell> head = {word(m_style.left, m_style.company),
                                  word(m_style.totalsValueRight - 260,
                                       {m_style.lang->page,
                                        std::to_string(m_pages.size())})};
        // Uses place() and not row(), so the head itself cannot start another page. The new page
        // is already in the list, so the second page prints the number 2.
        place(head);
        skip();
    }

    // Whether `rows` more rows fit on the page.
    bool fits(int rows) const {
        // With a pitch of 46 and a height of 20 one more row fits while m_y is below 3282: 3282 +
        // 46 + 20 reaches the limit of 3348. The document's shift is not counted here.
        return m_y + rows * m_style.pitch + m_style.height < kPageHeight - 160;
    }

    void row(const std::vector<Cell>& cells) {
        if (!fits(1)) newPage();
        place(cells);
    }

    // This and tokens() give access for writing so that compose() can move the contents out when
    // the layout is done.
    std::vector<std::vector<PlacedWord>>& pages() { return m_pages; }
    std::vector<Token>& tokens() { return m_tokens; }
    const std::vector<FieldPlace>& fields() const { return m_fields; }

private:
    int32_t pieceWidth(const std::string& text) {
        // Seven characters at cw 10 are 69 to 71 wide. A single character gets no jitter and uses
        // no draw.
        const auto n = static_cast<int32_t>(text.size());
        return n * m_style.cw + (n > 1 ? m_rng.range(-1, 1) : 0);
    }

    // Between two words of a text: wide enough that the store never joins
    // them (its word merge joins digits closer than about one and a half
    // characters).
    int32_t wordGap() { return m_style.cw * 5 / 2 + m_rng.range(0, m_style.cw); }

    // Places one row. For each cell it measures all pieces first, finds the starting x, then
    // writes the boxes and records tokens and the field place. Cells must come from left to right,
    // because each one is kept clear of the one before it.
    void place(const std::vector<Cell>& cells) {
        const int32_t page = static_cast<int32_t>(m_pages.size()) - 1;
        const int32_t top = m_y + m_dy + m_rng.range(-1, 1);
        // Far enough to the left that the first cell is not pushed.
        int32_t lastRight = -1000;
        for (const Cell& cell : cells) {
            // Widths and gaps first, so a right-aligned cell knows its start.
            std::vector<int32_t> widths, gaps;
            int32_t total = 0;
            for (size_t i = 0; i < cell.text.pieces.size(); ++i) {
                // Widths and gaps contain random parts, so they are stored here and used again
                // below; drawing them a second time would no longer add up to total. For pieces of
                // 10 and 60 with a gap of 5, total is 75, and a cell aligned to 1890 starts at
                // 1815 before the shift.
                widths.push_back(pieceWidth(cell.text.pieces[i]));
                gaps.push_back(i == 0 ? 0 : (cell.text.tight ? m_style.cw / 2 : wordGap()));
                total += widths.back() + gaps.back();
            }
            int32_t x = (cell.alignRight ? cell.x - total : cell.x) + m_dx + m_rng.range(-3, 3);
            // Pushes a cell that would touch its neighbour to the right, even a right-aligned one.
            // Inline values rely on this: they ask for the same x as their label and end up just
            // behind it.
            x = std::max(x, lastRight + wordGap());
            x = std::max(x, 20);
            BoundingBox all;
            for (size_t i = 0; i < cell.text.pieces.size(); ++i) {
                x += gaps[i];
                const int32_t t = top + m_rng.range(-1, 1);
                const BoundingBox box(static_cast<int16_t>(x), static_cast<int16_t>(t),
                                      static_cast<int16_t>(x + widths[i]),
                                      static_cast<int16_t>(t + m_style.height));
                m_pages.back().push_back({cell.text.pieces[i], box});
                // Pieces that are not joined give one token each, with a word count of 1.
                if (!cell.text.joined) m_tokens.push_back({cell.text.pieces[i], page, box, 1});
                all.merge(box);
                x += widths[i];
            }
            lastRight = x;
            // A joined cell gives one token over the box of all its pieces. "5 March 2024" is one
            // token with a word count of 3.
            if (cell.text.joined)
                m_tokens.push_back({joined(cell.text.pieces), page, all,
                                    static_cast<int32_t>(cell.text.pieces.size())});
            if (cell.field != 0) m_fields.push_back({cell.field, page, all, joined(cell.text.pieces)});
        }
        // The cursor moves by the exact pitch, without the jitter, so small shifts do not add up
        // down the page.
        m_y += m_style.pitch;
    }

    const VendorStyle& m_style;
    Rng& m_rng;
    int32_t m_dx = 0, m_dy = 0, m_y = 0;
    std::vector<std::vector<PlacedWord>> m_pages;
    std::vector<Token> m_tokens;
    std::vector<FieldPlace> m_fields;
};

// ---- documents ----------------------------------------------------------------------------

struct Item {
    int32_t qty;
    long long unitCents;
    // Points into the products of the VendorStyle, which lives longer than the items of one
    // document.
    const std::vector<std::string>* product;
};

// Draws until the amount is not in avoid. This ends because the callers pass ranges of tens of
// thousands of cents and at most four amounts to avoid.
long long differentAmount(Rng& rng, long long lo, long long hi, const std::vector<long long>& avoid) {
    for (;;) {
        const long long a = rng.range(static_cast<int32_t>(lo), static_cast<int32_t>(hi));
        if (std::find(avoid.begin(), avoid.end(), a) == avoid.end()) return a;
    }
}

// Prints the vendor's four lines and, if the style asks for it, the recipient's lines in the same
// rows. The recipient has three lines, so the phone row stands alone.
void headerBlock(Composer& c, const VendorStyle& s, const std::vector<std::vector<std::string>>& recipient) {
    std::vector<std::vector<std::string>> own = {s.company, s.street, s.city, s.phone};
    if (s.recipientBeside) {
        for (size_t i = 0; i < own.size(); ++i) {
            std::vector<Cell> cells = {word(s.left, own[i])};
            if (i < recipient.size()) cells.push_back(word(s.recipientX, recipient[i]));
            c.row(cells);
        }
    } else {
        for (const auto& line : own) c.row({word(s.left, line)});
    }
}

// Does nothing when headerBlock() has already printed the recipient, so compose() can call both in
// any block order.
void recipientBlock(Composer& c, const VendorStyle& s, const std::vector<std::vector<std::string>>& recipient) {
    if (s.recipientBeside) return;  // printed beside the header
    for (const auto& line : recipient) c.row({word(s.recipientX, line)});
}

void metaRow(Composer& c, const VendorStyle& s, const std::vector<std::string>& label, Printed v,
             int16_t field) {
    if (s.metaInline) {
        // The value follows the label; the composer keeps the gap.
        c.row({word(s.metaX, label), value(s.metaX, std::move(v), field)});
    } else {
        c.row({word(s.metaX, label), value(s.metaValueX, std::move(v), field)});
    }
}

// A single piece with joined left set, so the text is one word and one token.
Printed plain(const std::string& text) {
    Printed p;
    p.pieces = {text};
    return p;
}

// Splits at blanks, and several blanks in a row give no empty piece. With joined off the words are
// separate tokens, yet a field set on the cell still covers the whole phrase.
Printed phrase(const std::string& text) {
    Printed p;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) p.pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    p.joined = false;
    return p;
}

// What compose() hands to build(). labels holds the expected values and places the printed
// positions; a label without a place is allowed, as for the vendor, which is never printed as an
// id.
struct Draft {
    std::vector<std::vector<PlacedWord>> pages;
    std::vector<Token> tokens;
    std::vector<FieldPlace> places;
    std::vector<std::pair<int16_t, std::string>> labels;
};

// Draws all main values first, then prints head, items, totals and foot through one Composer, and
// last collects the labels. The Composer draws its jitter from the same generator, so an added row
// also changes what is drawn after it.
Draft compose(Profile profile, const VendorStyle& s, int32_t extraNoteRows, Rng& rng) {
    const bool cycle = profile == Profile::LearningCycle;
    const Language& L = *s.lang;
    Composer c(s, rng);
    Draft d;

    // Values.
    const Date date = randomDate(rng);
    // One to nine days earlier, so the delivery date always differs from the invoice date and can
    // serve as a decoy in the same format.
    const Date delivery = daysBefore(date, rng.range(1, 9));
    const std::string number = formatInvoiceNumber(rng, s.numberStyle, date.year);
    // At least two items are needed. With one item its amount would equal net each time, and the
    // loop below would never end.
    const int32_t itemCount = cycle ? rng.range(2, 5) : rng.range(6, 34);
    std::vector<Item> items;
    long long net = 0, vat = 0, total = 0;
    // Drawn again until no item amount equals a labelled one, so that a
    // learner searching the words meets each label's value once.
    for (bool clash = true; clash;) {
        items.clear();
        net = 0;
        for (int32_t i = 0; i < itemCount; ++i) {
            Item it{rng.range(1, cycle ? 40 : 12), rng.range(150, 48000),
                    &s.products[rng.below(static_cast<uint32_t>(s.products.size()))]};
            net += it.qty * it.unitCents;
            items.push_back(it);
        }
        // Adding 500 before the division rounds half a cent up. A net of 12345 at 190 gives
        // 2345550, then 2346050, and so 2346 cents.
        vat = (net * s.vatPermille + 500) / 1000;
        total = net + vat;
        clash = false;
        // Both the unit price and the row amount of each item are compared with the three totals,
        // since both are printed in the table.
        for (const Item& it : items)
            for (long long a : {it.unitCents, it.qty * it.unitCents})
                clash = clash || a == net || a == vat || a == total;
    }
    const long long previous = differentAmount(rng, 1000, 900000, {net, vat, total});
    // Also kept apart from the previous balance, because one invoice can show both decoys.
    const long long deposit = differentAmount(rng, 1000, 90000, {net, vat, total, previous});
    // Customer and order number are drawn for both profiles although only the learning cycle
    // prints them.
    const std::string customer = formatCustomerId(rng, s.customerStyle);
    const std::string order = std::to_string(rng.range(1000000, 9999999));
    std::string terms = L.terms;
    // Puts the days in place of the mark, so "Payment due within # days" becomes, for example,
    // "Payment due within 30 days".
    terms.replace(terms.find('#'), 1, std::to_string(rng.pick(std::vector<int>{10, 14, 20, 30, 45, 60})));

    // Name, street and city lines. The nested braces fix the order of the draws.
    const std::vector<std::vector<std::string>> recipient = {
        {rng.pick(kPeople), rng.pick(kPeople), rng.pick(kForms)},
        {streetName(rng), std::to_string(rng.range(1, 199))},
        {std::to_string(rng.range(10000, 99999)), rng.pick(kCities)}};

    auto title = [&] { c.row({word(s.metaX, L.title)}); };
    // The declared field ids differ between the profiles, so each row chooses its id here. The
    // delivery date carries field 0; the invoice profile prints it without a draw, the learning
    // cycle about half the time.
    auto meta = [&] {
        metaRow(c, s, L.number, plain(number), cycle ? cycle_field::InvoiceNumber
                                                     : invoice_field::InvoiceNumber);
        metaRow(c, s, L.date, formatDate(date, s.dateStyle),
                cycle ? cycle_field::InvoiceDate : invoice_field::InvoiceDate);
        if (cycle) {
            metaRow(c, s, L.customer, plain(customer), cycle_field::CustomerId);
            metaRow(c, s, L.order, plain(order), cycle_field::OrderNumber);
        }
        if (!cycle || rng.chance(50)) metaRow(c, s, L.delivery, formatDate(delivery, s.dateStyle), 0);
    };

    // Head of the document, in the vendor's order.
    switch (s.order) {
    // The vendor's fields follow the title here, and the recipient comes last. If the recipient
    // stands beside the header, recipientBlock() adds no rows and just the skipped ones remain.
    case 0:
        headerBlock(c, s, recipient); c.skip(); title(); c.skip(); meta(); c.skip();
        recipientBlock(c, s, recipient);
        break;
    // The title opens the page and the number and date rows close the head.
    case 1:
        title(); c.skip(); headerBlock(c, s, recipient); c.skip(); recipientBlock(c, s, recipient);
        c.skip(); meta();
        break;
    default:
        headerBlock(c, s, recipient); c.skip(); recipientBlock(c, s, recipient); c.skip(); title();
        meta();
        break;
    }
    c.skip();

    // Line items.
    c.row({word(s.colPos, {L.itemHeads[0]}), word(s.colDesc, {L.itemHeads[1]}),
           word(s.colQtyRight, {L.itemHeads[2]}, true), word(s.colUnitRight, {L.itemHeads[3]}, true),
           word(s.colAmountRight, {L.itemHeads[4]}, true)});
    // Each row() may start a new page, so long item lists run on under a continuation head. Row
    // numbers count from 1 and go on across pages.
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        // Quantity, unit price and amount are values with field 0: tokens on the page that belong
        // to no label.
        c.row({word(s.colPos, {std::to_string(i + 1)}), word(s.colDesc, *it.product),
               value(s.colQtyRight, plain(std::to_string(it.qty)), 0, true),
               value(s.colUnitRight, formatAmount(it.unitCents, s.amountStyle), 0, true),
               value(s.colAmountRight, formatAmount(it.qty * it.unitCents, s.amountStyle), 0, true)});
    }
    c.skip();

    // Totals, on a page of their own for the two-page vendor.
    if (s.twoPages) c.newPage();
    // Checks for the first totals rows together before printing, so net, VAT and total never end
    // up on different pages.
    if (!c.fits(cycle ? 3 : 5)) c.newPage();
    const int16_t netField = cycle ? cycle_field::Net : invoice_field::Net;
    // The learning cycle prints the VAT row too but declares no field for it, which makes the
    // amount one more decoy.
    const int16_t vatField = cycle ? 0 : invoice_field::Vat;
    const int16_t totalField = cycle ? cycle_field::Total : invoice_field::Total;
    c.row({word(s.totalsLabelX, L.net), value(s.totalsValueRight, formatAmount(net, s.amountStyle), netField, true)});
    std::vector<std::string> vatLabel = L.vat;
    // Turns thousandths into a percentage: 190 gives "19%", and a rate of 75 would give "7.5%".
    // The rate becomes one more word of the label.
    vatLabel.push_back(s.vatPermille % 10 == 0 ? std::to_string(s.vatPermille / 10) + "%"
                                               : std::to_string(s.vatPermille / 10) + "." +
                                                     std::to_string(s.vatPermille % 10) + "%");
    c.row({word(s.totalsLabelX, vatLabel), value(s.totalsValueRight, formatAmount(vat, s.amountStyle), vatField, true)});
    c.row({word(s.totalsLabelX, L.total), value(s.totalsValueRight, formatAmount(total, s.amountStyle), totalField, true)});
    c.skip();
    // Decoys: other amounts in the same format near the totals.
    if (!cycle || rng.chance(60))
        c.row({word(s.totalsLabelX, L.previous), value(s.totalsValueRight, formatAmount(previous, s.amountStyle), 0, true)});
    // For the learning cycle the condition stops before the draw, so its sequence is not touched
    // here.
    if (!cycle && rng.chance(50))
        c.row({word(s.totalsLabelX, L.deposit), value(s.totalsValueRight, formatAmount(deposit, s.amountStyle), 0, true)});
    c.skip();

    // Terms, notes and the foot.
    Printed termsText = phrase(terms);
    // The whole phrase is the field's value in the learning cycle, so its place spans several
    // words and tokens.
    c.row({value(s.left, termsText, cycle ? cycle_field::Terms : 0)});
    // A negative number of extra rows counts as none.
    const int32_t notes = (cycle ? 0 : rng.range(2, 4)) + std::max(0, extraNoteRows);
    // Notes are taken in sequence from a random start and wrap round the list of seven. A start of
    // 5 with four notes prints 5, 6, 0 and 1, so a note repeats only after seven rows.
    const uint32_t first = rng.below(static_cast<uint32_t>(kNotes.size()));
    for (int32_t i = 0; i < notes; ++i)
        c.row({word(s.left, kNotes[(first + static_cast<uint32_t>(i)) % kNotes.size()])});
    c.skip();
    c.row({word(s.left, L.thanks)});
    std::vector<std::string> bank = L.bank;
    // The letters are drawn before the digits that follow them. The four groups of digits are
    // spaced as separate words, not as the groups of an amount.
    const std::string country = letters(rng, 2);
    bank.push_back(country + std::to_string(rng.range(10, 99)));
    for (int i = 0; i < 4; ++i) bank.push_back(std::to_string(rng.range(1000, 9999)));
    c.row({word(s.left, bank)});

    // Pages and tokens are moved out, so the Composer must not be used for further rows after this
    // point. The field places are copied.
    d.pages = std::move(c.pages());
    d.tokens = std::move(c.tokens());
    d.places = c.fields();
    if (cycle) {
        // Labels hold the normalized values, not the printed ones: digits for the invoice number,
        // year first for the date and a point before the cents. Customer id, terms and order
        // number are kept as printed.
        d.labels = {{cycle_field::Vendor, std::to_string(s.id)},
                    {cycle_field::InvoiceNumber, digitsOf(number)},
                    {cycle_field::InvoiceDate, dateLabel(date)},
                    {cycle_field::Net, amountLabel(net)},
                    {cycle_field::Total, amountLabel(total)},
                    {cycle_field::CustomerId, customer},
                    {cycle_field::Terms, terms},
                    {cycle_field::OrderNumber, order}};
    } else {
        // The invoice profile labels the VAT amount and leaves out customer id, terms and order
        // number, matching the fields invoiceDeclaration() declares.
        d.labels = {{invoice_field::Vendor, std::to_string(s.id)},
                    {invoice_field::InvoiceNumber, digitsOf(number)},
                    {invoice_field::InvoiceDate, dateLabel(date)},
                    {invoice_field::Net, amountLabel(net)},
                    {invoice_field::Vat, amountLabel(vat)},
                    {invoice_field::Total, amountLabel(total)}};
    }
    return d;
}

// Adds the text with a closing zero byte to the shared buffer and returns where it starts. After
// "INV" at offset 0 the next string starts at 4.
int32_t appendString(std::string& text, const std::string& s) {
    const auto at = static_cast<int32_t>(text.size());
    text += s;
    text.push_back('\0');
    return at;
}

// Converts a Draft into the document classes. Words, field names and labels all go into one text
// buffer and are referred to by offset, and each label also becomes a FieldTruth for checking
// results.
SyntheticDocument build(Profile profile, const QkZandavor::FieldDeclaration& declaration,
                        const VendorStyle& s, Draft draft, bool learning, int32_t number) {
    SyntheticDocument doc;
    doc.vendorId = s.id;
    doc.vendorIndex = s.index;
    doc.learning = learning;
    doc.vatPermille = s.vatPermille;
    doc.tokens = std::move(draft.tokens);

    std::string text;
    std::vector<WordInfo> words;
    std::vector<PageInfo> pages;
    for (size_t p = 0; p < draft.pages.size(); ++p) {
        PageInfo info;
        // The index of the page's first word. It is right because words are added page by page in
        // the same order.
        info.SetWordOffset(static_cast<int32_t>(words.size()));
        info.SetBoundingBox(BoundingBox(0, 0, kPageWidth, kPageHeight));
        info.SetRotationAngle(0.0f);
        info.SetRotationOrigin(255);
        pages.push_back(info);
        for (const PlacedWord& w : draft.pages[p]) {
            WordInfo wi;
            wi.SetPageNumber(static_cast<int32_t>(p));
            wi.SetTextOffset(appendString(text, w.text));
            wi.SetBoundingBox(w.box);
            words.push_back(wi);
        }
        // Each page gets a bitmap of one by one, so the list of bitmaps is as long as the list of
        // pages.
        QkZandavor::Bitmap bitmap;
        bitmap.init(1, 1);
        doc.pages.push_back(bitmap);
    }

    std::vector<FieldInfo> fields;
    for (const auto& [id, label] : draft.labels) {
        FieldTruth t;
        t.id = id;
        t.name = declaration.get_field_name(id);
        t.type = declaration.get_field_type(id);
        t.label = label;
        t.printed = label;  // the class field's value is not printed
        // Searches all places without stopping, so if a field were printed twice the last place
        // would count. A label without a place keeps the default page and box.
        for (const FieldPlace& place : draft.places) {
            if (place.field != id) continue;
            t.page = place.page;
            t.box = place.box;
            t.printed = place.printed;
        }
        FieldInfo f;
        f.SetPageNumber(t.page);
        f.SetFieldId(id);
        f.SetFieldOffset(appendString(text, t.name));
        // The field's text is the normalized label, while its box surrounds the printed form; the
        // two texts can differ.
        f.SetTextOffset(appendString(text, t.label));
        f.SetBoundingBox(t.box);
        fields.push_back(f);
        // Moved as the last step, since the lines above still read the name, label and box.
        doc.truth.push_back(std::move(t));
    }

    const char* prefix = profile == Profile::LearningCycle ? "cycle" : "invoice";
    char name[64];
    // Learning documents get 'l' and the others 'u', each numbered from 0. The third learning
    // document of vendor 3 is "cycle_v03_l02.tif".
    std::snprintf(name, sizeof name, "%s_v%02d_%c%02d.tif", prefix, static_cast<int>(s.index),
                  learning ? 'l' : 'u', static_cast<int>(number));
    doc.document.SetDocumentFileName(name);
    doc.document.SetDocumentText(text);
    doc.document.SetDocumentWords(words);
    doc.document.SetDocumentPages(pages);
    doc.document.SetDocumentFields(fields);
    return doc;
}

}  // namespace

// ---- declarations -------------------------------------------------------------------------

QkZandavor::FieldDeclaration learningCycleDeclaration() {
    // build() looks up the name and type of each label by id, so this list has to cover the ids
    // compose() labels for the learning cycle. A new label needs an entry here as well.
    QkZandavor::FieldDeclaration d;
    d.declare_field(cycle_field::Vendor, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(cycle_field::InvoiceNumber, "InvoiceNumber", "integer", "", "", true);
    d.declare_field(cycle_field::InvoiceDate, "InvoiceDate", "date", "", "", true);
    d.declare_field(cycle_field::Net, "Net", "amount", "", "", true);
    d.declare_field(cycle_field::Total, "Total", "amount", "", "", true);
    d.declare_field(cycle_field::CustomerId, "CustomerId", "string", "", "", true);
    d.declare_field(cycle_field::Terms, "Terms", "phrase", "", "", true);
    d.declare_field(cycle_field::OrderNumber, "OrderNumber", "integer", "", "", true);
    return d;
}

QkZandavor::FieldDeclaration invoiceDeclaration() {
    // Covers the six fields compose() labels in the invoice profile; the two lists must change
    // together.
    QkZandavor::FieldDeclaration d;
    d.declare_field(invoice_field::Vendor, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(invoice_field::InvoiceNumber, "InvoiceNumber", "integer", "", "", true);
    d.declare_field(invoice_field::InvoiceDate, "InvoiceDate", "date", "", "", true);
    d.declare_field(invoice_field::Net, "Net", "amount", "", "", true);
    d.declare_field(invoice_field::Vat, "Vat", "amount", "", "", true);
    d.declare_field(invoice_field::Total, "Total", "amount", "", "", true);
    return d;
}

QkZandavor::FieldDeclaration declarationFor(Profile profile) {
    return profile == Profile::LearningCycle ? learningCycleDeclaration() : invoiceDeclaration();
}

// ---- generation ---------------------------------------------------------------------------

const FieldTruth* SyntheticDocument::field(int16_t id) const {
    // The pointer leads into this document's truth list and ends with it. An id without a label
    // gives nullptr.
    for (const FieldTruth& t : truth)
        if (t.id == id) return &t;
    return nullptr;
}

const FieldTruth* SyntheticDocument::field(const std::string& name) const {
    for (const FieldTruth& t : truth)
        if (t.name == name) return &t;
    return nullptr;
}

// Builds the documents vendor by vendor, for each one the learning documents and then the unseen
// ones. Negative counts select the defaults: 8 vendors with 6 + 4 documents make 80 for the
// learning cycle, and 6 with 5 + 5 make 60 for invoices.
std::vector<SyntheticDocument> generate(Profile profile, const GeneratorOptions& options) {
    const bool cycle = profile == Profile::LearningCycle;
    const int32_t vendors = std::min(kMaxVendors, options.vendors < 0 ? (cycle ? 8 : 6) : options.vendors);
    const int32_t learn = options.learningPerVendor < 0 ? (cycle ? 6 : 5) : options.learningPerVendor;
    const int32_t unseen = options.unseenPerVendor < 0 ? (cycle ? 4 : 5) : options.unseenPerVendor;
    // A seed of 0 selects the profile's default, so 0 cannot be used as a seed of its own.
    const uint64_t seed = options.seed != 0 ? options.seed : (cycle ? 15 : 17);
    const QkZandavor::FieldDeclaration declaration = declarationFor(profile);

    std::vector<SyntheticDocument> documents;
    for (int32_t v = 0; v < vendors; ++v) {
        VendorStyle style = makeVendor(profile, seed, v, vendors);
        if (options.singlePage) {
            style.twoPages = false;
            // Rows closer together, as far as the store still keeps rows
            // apart: its date merge looks 35 pixels up and down for the
            // parts of a date.
            const int32_t rows = (cycle ? 35 : 68) + std::max(0, options.extraNoteRows);
            // The largest pitch at which the estimated rows fit. With a top of 150 and a height of
            // 20 there are 3178 left; 68 rows give 46 and 35 rows give 90.
            const int32_t fit = (kPageHeight - 160 - style.top - style.height) / rows;
            // The pitch is lowered to the fitting value but not raised to it, and the floor of at
            // least 40 comes last. A pitch of 60 with a fit of 46 becomes 46, while a fit of 29
            // gives 40 and the rows may then need a second page.
            style.pitch = std::max(std::min(style.pitch, fit), std::max(40, style.height + 16));
        }
        for (int32_t k = 0; k < learn + unseen; ++k) {
            // The seed depends on vendor and document number alone, so more documents per vendor
            // leave the earlier ones unchanged. Raising the learning count turns the first unseen
            // documents into learning ones with the same content.
            Rng rng(mix(mix(seed, static_cast<uint64_t>(v)), static_cast<uint64_t>(k)));
            const bool learning = k < learn;
            documents.push_back(build(profile, declaration, style, compose(profile, style, options.extraNoteRows, rng),
                                      learning, learning ? k : k - learn));
        }
    }
    return documents;
}

// Returns pointers into the given vector, in its order. They hold until that vector is changed or
// destroyed, so it must not be a temporary.
std::vector<const SyntheticDocument*> learningDocuments(const std::vector<SyntheticDocument>& documents) {
    std::vector<const SyntheticDocument*> out;
    for (const SyntheticDocument& d : documents)
        if (d.learning) out.push_back(&d);
    return out;
}

std::vector<const SyntheticDocument*> unseenDocuments(const std::vector<SyntheticDocument>& documents) {
    std::vector<const SyntheticDocument*> out;
    for (const SyntheticDocument& d : documents)
        if (!d.learning) out.push_back(&d);
    return out;
}

std::vector<const SyntheticDocument*> allDocuments(const std::vector<SyntheticDocument>& documents) {
    std::vector<const SyntheticDocument*> out;
    for (const SyntheticDocument& d : documents) out.push_back(&d);
    return out;
}

DocumentCopies copyDocuments(const std::vector<const SyntheticDocument*>& documents) {
    DocumentCopies copies;
    for (const SyntheticDocument* d : documents) {
        // Null entries are left out, so the copies can be fewer than the input. Documents and
        // pages are added together and keep matching indexes.
        if (d == nullptr) continue;
        copies.documents.push_back(d->document);
        copies.pages.push_back(d->pages);
    }
    // Pointers are taken after all copies are in place, because adding to the list could move
    // documents already stored.
    for (DocumentAdapter& d : copies.documents) copies.pointers.push_back(&d);
    return copies;
}

// ---- writing ------------------------------------------------------------------------------

size_t addDocuments(QkZandavor::BatchStreamSet& set,
                    const std::vector<const SyntheticDocument*>& documents) {
    size_t stored = 0;
    for (const SyntheticDocument* d : documents) {
        if (d == nullptr) continue;
        // AddDocument takes a pointer that is not const, so it works on copies and the generated
        // documents stay as they are for later comparisons.
        DocumentAdapter copy = d->document;
        std::vector<QkZandavor::Bitmap> pages = d->pages;
        // Null entries and refused documents are not counted. The callers compare the count with
        // the list's size, so either one makes the whole write fail.
        if (set.AddDocument(&copy, pages, nullptr)) ++stored;
    }
    return stored;
}

MemoryBatch::MemoryBatch()
    : m_mtb(&m_mtbBuf), m_zbm(&m_zbmBuf), m_set(std::make_unique<QkZandavor::BatchStreamSet>()) {}

// Ends the set while the streams and buffers it was given still exist, whatever the order of the
// members.
MemoryBatch::~MemoryBatch() { m_set.reset(); }

bool MemoryBatch::write(const QkZandavor::FieldDeclaration& declaration,
                        const std::vector<const SyntheticDocument*>& documents, bool reopen) {
    m_set.reset();  // a set in use finishes before its streams are emptied
    m_set = std::make_unique<QkZandavor::BatchStreamSet>();
    // Buffers are emptied before the stream states are reset, so a second write() starts from
    // nothing and does not add to the batch before it.
    m_mtbBuf.clear();
    m_zbmBuf.clear();
    m_mtb.clear();
    m_zbm.clear();
    m_set->DeclareFields(declaration);
    if (!m_set->Create(&m_mtb, &m_zbm)) {
        m_set->Close();
        return false;
    }
    const size_t stored = addDocuments(*m_set, documents);
    // Closes before the count is judged, so the set is finished even if a document was not stored.
    const bool closed = m_set->Close();
    if (stored != documents.size() || !closed) return false;
    // Without reopen the set stays closed and the batch is left in the two buffers.
    if (!reopen) return true;
    // The stream states are cleared before the seeks, because seekg() does not move a stream whose
    // fail bit is set.
    m_mtb.clear();
    m_zbm.clear();
    m_mtb.seekg(0);
    m_zbm.seekg(0);
    if (!m_set->Open(&m_mtb, &m_zbm, false)) {
        m_set->Close();
        return false;
    }
    return true;
}

bool writeBatchFiles(const std::string& baseName, const QkZandavor::FieldDeclaration& declaration,
                     const std::vector<const SyntheticDocument*>& documents) {
    // Does the same as MemoryBatch::write() with files named after baseName, and without reading
    // them back. The set is closed on each path before the function returns.
    QkZandavor::BatchStreamSet set;
    set.SetBaseName(baseName);
    set.DeclareFields(declaration);
    if (!set.Create()) {
        set.Close();
        return false;
    }
    const size_t stored = addDocuments(set, documents);
    const bool closed = set.Close();
    // Succeeds only if the close worked and each entry of the list was stored. An empty list
    // passes the count check.
    return closed && stored == documents.size();
}

}  // namespace synthetic
