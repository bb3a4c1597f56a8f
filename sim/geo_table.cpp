// Place data for the generated pool (names, coordinates, postal codes and
// residential ISPs are illustrative, not a geolocation database).
#include "geo_table.h"

#include "common/strings.h"

namespace ostrel::sim {

namespace {

// A country block lists the ISPs, then one city array per state, then the state array. The order
// matters because a state array refers to city arrays declared above it. ISPs belong to the
// country, so nothing here ties one to a state or city. The AS number is stored without its
// prefix, and the domain is a field of its own because it does not follow from the name.
constexpr IspDef usIsps[] = {{"Comcast Cable", 7922, "comcast.net"}, {"Charter Communications", 20115, "spectrum.com"}, {"AT&T Services", 7018, "att.net"}, {"Verizon Fios", 701, "verizon.net"}};
// The digit after S is the position of the state in usStates, so usS0 is California. Latitude
// comes before longitude and both are doubles, so swapped values would still compile. West is
// negative: Los Angeles is at -118.2437.
constexpr CityDef usS0[] = {{"Los Angeles", 34.0522, -118.2437, "90012", "America/Los_Angeles"}, {"San Jose", 37.3382, -121.8863, "95113", "America/Los_Angeles"}, {"San Diego", 32.7157, -117.1611, "92101", "America/Los_Angeles"}};
// Postal code and time zone are stored per city because neither follows from the country: New York
// and Los Angeles differ in both.
constexpr CityDef usS1[] = {{"New York", 40.7128, -74.006, "10001", "America/New_York"}, {"Buffalo", 42.8864, -78.8784, "14202", "America/New_York"}};
constexpr CityDef usS2[] = {{"Houston", 29.7604, -95.3698, "77002", "America/Chicago"}, {"Dallas", 32.7767, -96.797, "75201", "America/Chicago"}, {"Austin", 30.2672, -97.7431, "78701", "America/Chicago"}};
constexpr CityDef usS3[] = {{"Miami", 25.7617, -80.1918, "33130", "America/New_York"}, {"Orlando", 28.5383, -81.3792, "32801", "America/New_York"}};
constexpr CityDef usS4[] = {{"Chicago", 41.8781, -87.6298, "60602", "America/Chicago"}};
constexpr CityDef usS5[] = {{"Seattle", 47.6062, -122.3321, "98101", "America/Los_Angeles"}};
// A state holds a span, a pointer and a length, over an array above. The length comes from the
// array type, so a city added to usS3 appears here with no other edit. The six states hold 3, 2,
// 3, 2, 1 and 1 cities, 12 in all. Picking a state evenly and then a city evenly would give
// Chicago 1 in 6 but Los Angeles 1 in 18, whereas an even pick over the cities would give each 1
// in 12.
constexpr StateDef usStates[] = {{"California", usS0}, {"New York", usS1}, {"Texas", usS2}, {"Florida", usS3}, {"Illinois", usS4}, {"Washington", usS5}};
constexpr IspDef caIsps[] = {{"Rogers Communications", 812, "rogers.com"}, {"Bell Canada", 577, "bell.ca"}};
// Canadian codes contain letters and a space, so postal codes have to be text; M5H 2N2 has no
// numeric form.
constexpr CityDef caS0[] = {{"Toronto", 43.6532, -79.3832, "M5H 2N2", "America/Toronto"}, {"Ottawa", 45.4215, -75.6972, "K1P 1J1", "America/Toronto"}};
constexpr CityDef caS1[] = {{"Vancouver", 49.2827, -123.1207, "V6B 1A1", "America/Vancouver"}};
// Montreal carries the Toronto zone name, so a zone cannot be built from the city name.
constexpr CityDef caS2[] = {{"Montreal", 45.5019, -73.5674, "H2Y 1C6", "America/Toronto"}};
constexpr StateDef caStates[] = {{"Ontario", caS0}, {"British Columbia", caS1}, {"Quebec", caS2}};
constexpr IspDef mxIsps[] = {{"Telmex", 8151, "telmex.com"}, {"Totalplay", 22884, "totalplay.com.mx"}};
// The leading zero in 06000 would be lost in a number. Nice, in France, has the same code, so a
// postal code can identify a place only together with its country.
constexpr CityDef mxS0[] = {{"Mexico City", 19.4326, -99.1332, "06000", "America/Mexico_City"}};
constexpr CityDef mxS1[] = {{"Guadalajara", 20.6597, -103.3496, "44100", "America/Mexico_City"}};
constexpr CityDef mxS2[] = {{"Monterrey", 25.6866, -100.3161, "64000", "America/Monterrey"}};
constexpr StateDef mxStates[] = {{"Mexico City", mxS0}, {"Jalisco", mxS1}, {"Nuevo Leon", mxS2}};
constexpr IspDef brIsps[] = {{"Claro NXT", 28573, "claro.com.br"}, {"Telefonica Brasil", 18881, "vivo.com.br"}};
// South of the equator the latitude is negative, so Sao Paulo has both numbers below zero. Place
// names are plain ASCII with the accents left out, and a comparison must use that spelling.
constexpr CityDef brS0[] = {{"Sao Paulo", -23.5505, -46.6333, "01000-000", "America/Sao_Paulo"}, {"Campinas", -22.9099, -47.0626, "13010-000", "America/Sao_Paulo"}};
constexpr CityDef brS1[] = {{"Rio de Janeiro", -22.9068, -43.1729, "20000-000", "America/Sao_Paulo"}};
// Sao Paulo is the name of both a state and a city in it, as is Rio de Janeiro, so a name alone
// does not tell which level is meant.
constexpr StateDef brStates[] = {{"Sao Paulo", brS0}, {"Rio de Janeiro", brS1}};
constexpr IspDef arIsps[] = {{"Telecom Argentina", 7303, "telecom.com.ar"}, {"Telefonica de Argentina", 22927, "movistar.com.ar"}};
// The zone name has three parts here, so code that splits zones at the first slash must not assume
// that a bare city name follows.
constexpr CityDef arS0[] = {{"Buenos Aires", -34.6037, -58.3816, "C1002", "America/Argentina/Buenos_Aires"}};
constexpr CityDef arS1[] = {{"Cordoba", -31.4201, -64.1888, "X5000", "America/Argentina/Cordoba"}};
constexpr StateDef arStates[] = {{"Buenos Aires", arS0}, {"Cordoba", arS1}};
constexpr IspDef clIsps[] = {{"Telefonica Chile", 7418, "movistar.cl"}, {"VTR Banda Ancha", 22047, "vtr.net"}};
constexpr CityDef clS0[] = {{"Santiago", -33.4489, -70.6693, "8320000", "America/Santiago"}};
constexpr CityDef clS1[] = {{"Valparaiso", -33.0472, -71.6127, "2340000", "America/Santiago"}};
constexpr StateDef clStates[] = {{"Santiago Metropolitan", clS0}, {"Valparaiso", clS1}};
constexpr IspDef coIsps[] = {{"Comcel", 10620, "claro.com.co"}, {"UNE EPM Telecomunicaciones", 13489, "une.net.co"}};
// Bogota lies north of the equator, so its latitude is positive while the longitude stays
// negative; signs are set per city and not per continent.
constexpr CityDef coS0[] = {{"Bogota", 4.711, -74.0721, "110111", "America/Bogota"}};
constexpr CityDef coS1[] = {{"Medellin", 6.2442, -75.5812, "050001", "America/Bogota"}};
constexpr StateDef coStates[] = {{"Bogota", coS0}, {"Antioquia", coS1}};
constexpr IspDef gbIsps[] = {{"British Telecommunications", 2856, "bt.com"}, {"Virgin Media", 5089, "virginmedia.com"}, {"Sky Broadband", 5607, "sky.com"}};
// London lies just west of the zero meridian, hence the longitude of -0.1278; dropping the sign
// would move it east by about a quarter of a degree.
constexpr CityDef gbS0[] = {{"London", 51.5074, -0.1278, "EC1A 1BB", "Europe/London"}, {"Manchester", 53.4808, -2.2426, "M1 1AE", "Europe/London"}, {"Birmingham", 52.4862, -1.8904, "B1 1AA", "Europe/London"}};
constexpr CityDef gbS1[] = {{"Edinburgh", 55.9533, -3.1883, "EH1 1YZ", "Europe/London"}, {"Glasgow", 55.8642, -4.2518, "G1 1XQ", "Europe/London"}};
constexpr StateDef gbStates[] = {{"England", gbS0}, {"Scotland", gbS1}};
constexpr IspDef deIsps[] = {{"Deutsche Telekom", 3320, "telekom.de"}, {"Vodafone GmbH", 3209, "vodafone.de"}};
constexpr CityDef deS0[] = {{"Berlin", 52.52, 13.405, "10115", "Europe/Berlin"}};
constexpr CityDef deS1[] = {{"Munich", 48.1351, 11.582, "80331", "Europe/Berlin"}, {"Nuremberg", 49.4521, 11.0767, "90402", "Europe/Berlin"}};
constexpr CityDef deS2[] = {{"Frankfurt am Main", 50.1109, 8.6821, "60311", "Europe/Berlin"}};
// Berlin is a state with a single city of the same name. Both entries are needed, because a
// country reaches its cities only through its states.
constexpr StateDef deStates[] = {{"Berlin", deS0}, {"Bavaria", deS1}, {"Hesse", deS2}};
constexpr IspDef frIsps[] = {{"Orange", 3215, "orange.fr"}, {"Free SAS", 12322, "free.fr"}};
constexpr CityDef frS0[] = {{"Paris", 48.8566, 2.3522, "75001", "Europe/Paris"}};
constexpr CityDef frS1[] = {{"Marseille", 43.2965, 5.3698, "13001", "Europe/Paris"}, {"Nice", 43.7102, 7.262, "06000", "Europe/Paris"}};
constexpr CityDef frS2[] = {{"Lyon", 45.764, 4.8357, "69001", "Europe/Paris"}};
constexpr StateDef frStates[] = {{"Ile-de-France", frS0}, {"Provence-Alpes-Cote d'Azur", frS1}, {"Auvergne-Rhone-Alpes", frS2}};
constexpr IspDef itIsps[] = {{"Telecom Italia", 3269, "tim.it"}, {"Fastweb", 12874, "fastweb.it"}};
constexpr CityDef itS0[] = {{"Rome", 41.9028, 12.4964, "00118", "Europe/Rome"}};
constexpr CityDef itS1[] = {{"Milan", 45.4642, 9.19, "20121", "Europe/Rome"}};
constexpr StateDef itStates[] = {{"Lazio", itS0}, {"Lombardy", itS1}};
constexpr IspDef esIsps[] = {{"Telefonica de Espana", 3352, "movistar.es"}, {"Orange Espagne", 12479, "orange.es"}};
constexpr CityDef esS0[] = {{"Madrid", 40.4168, -3.7038, "28001", "Europe/Madrid"}};
// The zero meridian runs through Spain: Barcelona is east of it with a positive longitude, while
// Madrid is west of it with a negative one.
constexpr CityDef esS1[] = {{"Barcelona", 41.3874, 2.1686, "08001", "Europe/Madrid"}};
constexpr StateDef esStates[] = {{"Madrid", esS0}, {"Catalonia", esS1}};
constexpr IspDef nlIsps[] = {{"KPN", 1136, "kpn.com"}, {"Ziggo", 33915, "ziggo.nl"}};
constexpr CityDef nlS0[] = {{"Amsterdam", 52.3676, 4.9041, "1012 AB", "Europe/Amsterdam"}};
constexpr CityDef nlS1[] = {{"Rotterdam", 51.9244, 4.4777, "3011 AD", "Europe/Amsterdam"}, {"The Hague", 52.0705, 4.3007, "2511 CV", "Europe/Amsterdam"}};
constexpr StateDef nlStates[] = {{"North Holland", nlS0}, {"South Holland", nlS1}};
constexpr IspDef beIsps[] = {{"Proximus", 5432, "proximus.be"}, {"Telenet", 6848, "telenet.be"}};
constexpr CityDef beS0[] = {{"Brussels", 50.8503, 4.3517, "1000", "Europe/Brussels"}};
constexpr CityDef beS1[] = {{"Antwerp", 51.2194, 4.4025, "2000", "Europe/Brussels"}};
constexpr StateDef beStates[] = {{"Brussels Capital", beS0}, {"Flanders", beS1}};
constexpr IspDef seIsps[] = {{"Telia Company", 3301, "telia.se"}, {"Tele2 Sverige", 1257, "tele2.se"}};
constexpr CityDef seS0[] = {{"Stockholm", 59.3293, 18.0686, "111 20", "Europe/Stockholm"}};
constexpr CityDef seS1[] = {{"Gothenburg", 57.7089, 11.9746, "411 03", "Europe/Stockholm"}};
constexpr StateDef seStates[] = {{"Stockholm County", seS0}, {"Vastra Gotaland", seS1}};
constexpr IspDef plIsps[] = {{"Orange Polska", 5617, "orange.pl"}, {"Netia", 12741, "netia.pl"}};
constexpr CityDef plS0[] = {{"Warsaw", 52.2297, 21.0122, "00-001", "Europe/Warsaw"}};
constexpr CityDef plS1[] = {{"Krakow", 50.0647, 19.945, "30-001", "Europe/Warsaw"}};
constexpr StateDef plStates[] = {{"Masovia", plS0}, {"Lesser Poland", plS1}};
constexpr IspDef ptIsps[] = {{"MEO", 3243, "meo.pt"}, {"NOS Comunicacoes", 2860, "nos.pt"}};
constexpr CityDef ptS0[] = {{"Lisbon", 38.7223, -9.1393, "1100-148", "Europe/Lisbon"}};
constexpr CityDef ptS1[] = {{"Porto", 41.1579, -8.6291, "4000-322", "Europe/Lisbon"}};
constexpr StateDef ptStates[] = {{"Lisbon", ptS0}, {"Porto", ptS1}};
constexpr IspDef chIsps[] = {{"Swisscom", 3303, "swisscom.ch"}, {"Sunrise", 6730, "sunrise.ch"}};
constexpr CityDef chS0[] = {{"Zurich", 47.3769, 8.5417, "8001", "Europe/Zurich"}};
constexpr CityDef chS1[] = {{"Geneva", 46.2044, 6.1432, "1201", "Europe/Zurich"}};
constexpr StateDef chStates[] = {{"Zurich", chS0}, {"Geneva", chS1}};
constexpr IspDef trIsps[] = {{"Turk Telekom", 9121, "turktelekom.com.tr"}, {"Turkcell Superonline", 34984, "superonline.net"}};
constexpr CityDef trS0[] = {{"Istanbul", 41.0082, 28.9784, "34110", "Europe/Istanbul"}};
// Ankara lies in Asia but shares the zone Europe/Istanbul, so the first part of a zone name does
// not reliably give the continent.
constexpr CityDef trS1[] = {{"Ankara", 39.9334, 32.8597, "06050", "Europe/Istanbul"}};
constexpr StateDef trStates[] = {{"Istanbul", trS0}, {"Ankara", trS1}};
constexpr IspDef uaIsps[] = {{"Kyivstar", 15895, "kyivstar.ua"}, {"Ukrtelecom", 6849, "ukrtelecom.ua"}};
// Europe/Kyiv is the newer IANA name; older time zone data know this zone only as Europe/Kiev, so
// a consumer that loads it needs data with the new name.
constexpr CityDef uaS0[] = {{"Kyiv", 50.4501, 30.5234, "01001", "Europe/Kyiv"}};
constexpr CityDef uaS1[] = {{"Lviv", 49.8397, 24.0297, "79000", "Europe/Kyiv"}};
constexpr StateDef uaStates[] = {{"Kyiv City", uaS0}, {"Lviv Oblast", uaS1}};
constexpr IspDef jpIsps[] = {{"NTT Communications", 4713, "ocn.ne.jp"}, {"SoftBank", 17676, "softbank.jp"}};
constexpr CityDef jpS0[] = {{"Tokyo", 35.6762, 139.6503, "100-0001", "Asia/Tokyo"}};
constexpr CityDef jpS1[] = {{"Osaka", 34.6937, 135.5023, "530-0001", "Asia/Tokyo"}};
constexpr CityDef jpS2[] = {{"Nagoya", 35.1815, 136.9066, "450-0002", "Asia/Tokyo"}};
constexpr StateDef jpStates[] = {{"Tokyo", jpS0}, {"Osaka", jpS1}, {"Aichi", jpS2}};
constexpr IspDef krIsps[] = {{"Korea Telecom", 4766, "kt.com"}, {"SK Broadband", 9318, "skbroadband.com"}};
constexpr CityDef krS0[] = {{"Seoul", 37.5665, 126.978, "04524", "Asia/Seoul"}};
constexpr CityDef krS1[] = {{"Busan", 35.1796, 129.0756, "48058", "Asia/Seoul"}};
constexpr StateDef krStates[] = {{"Seoul", krS0}, {"Busan", krS1}};
constexpr IspDef hkIsps[] = {{"Hong Kong Broadband Network", 9269, "hkbn.net"}, {"PCCW Netvigator", 4760, "netvigator.com"}};
// Both Hong Kong entries share the code 999077, so even country and postal code together do not
// always pick out one city.
constexpr CityDef hkS0[] = {{"Central", 22.28, 114.1588, "999077", "Asia/Hong_Kong"}};
constexpr CityDef hkS1[] = {{"Mong Kok", 22.3193, 114.1694, "999077", "Asia/Hong_Kong"}};
constexpr StateDef hkStates[] = {{"Hong Kong Island", hkS0}, {"Kowloon", hkS1}};
constexpr IspDef twIsps[] = {{"Chunghwa Telecom", 3462, "hinet.net"}, {"Taiwan Fixed Network", 9924, "tfn.net.tw"}};
// The length of a code varies by country, three characters here and nine in Brazil, so no fixed
// width can be assumed.
constexpr CityDef twS0[] = {{"Taipei", 25.033, 121.5654, "100", "Asia/Taipei"}};
constexpr CityDef twS1[] = {{"Kaohsiung", 22.6273, 120.3014, "800", "Asia/Taipei"}};
constexpr StateDef twStates[] = {{"Taipei City", twS0}, {"Kaohsiung City", twS1}};
constexpr IspDef sgIsps[] = {{"SingNet", 3758, "singnet.com.sg"}, {"StarHub", 55430, "starhub.com"}};
// Singapore is a city state, yet the country, state and city levels are all filled, so code can
// walk the same path as for larger countries.
constexpr CityDef sgS0[] = {{"Singapore", 1.3521, 103.8198, "018956", "Asia/Singapore"}};
constexpr CityDef sgS1[] = {{"Sengkang", 1.3868, 103.8914, "540123", "Asia/Singapore"}};
constexpr StateDef sgStates[] = {{"Central Region", sgS0}, {"North-East Region", sgS1}};
constexpr IspDef myIsps[] = {{"TM Net", 4788, "tm.com.my"}, {"Maxis Broadband", 9534, "maxis.com.my"}};
constexpr CityDef myS0[] = {{"Kuala Lumpur", 3.139, 101.6869, "50000", "Asia/Kuala_Lumpur"}};
constexpr CityDef myS1[] = {{"George Town", 5.4141, 100.3288, "10000", "Asia/Kuala_Lumpur"}};
constexpr StateDef myStates[] = {{"Kuala Lumpur", myS0}, {"Penang", myS1}};
constexpr IspDef thIsps[] = {{"True Internet", 7470, "trueinternet.co.th"}, {"Triple T Broadband", 45758, "3bb.co.th"}};
constexpr CityDef thS0[] = {{"Bangkok", 13.7563, 100.5018, "10200", "Asia/Bangkok"}};
constexpr CityDef thS1[] = {{"Chiang Mai", 18.7883, 98.9853, "50000", "Asia/Bangkok"}};
constexpr StateDef thStates[] = {{"Bangkok", thS0}, {"Chiang Mai", thS1}};
constexpr IspDef vnIsps[] = {{"Viettel Group", 7552, "viettel.vn"}, {"VNPT", 45899, "vnpt.vn"}};
constexpr CityDef vnS0[] = {{"Hanoi", 21.0278, 105.8342, "100000", "Asia/Ho_Chi_Minh"}};
constexpr CityDef vnS1[] = {{"Ho Chi Minh City", 10.8231, 106.6297, "700000", "Asia/Ho_Chi_Minh"}};
constexpr StateDef vnStates[] = {{"Hanoi", vnS0}, {"Ho Chi Minh City", vnS1}};
constexpr IspDef phIsps[] = {{"PLDT", 9299, "pldt.com.ph"}, {"Globe Telecom", 4775, "globe.com.ph"}};
constexpr CityDef phS0[] = {{"Manila", 14.5995, 120.9842, "1000", "Asia/Manila"}, {"Quezon City", 14.676, 121.0437, "1100", "Asia/Manila"}};
constexpr CityDef phS1[] = {{"Cebu City", 10.3157, 123.8854, "6000", "Asia/Manila"}};
constexpr StateDef phStates[] = {{"Metro Manila", phS0}, {"Cebu", phS1}};
constexpr IspDef idIsps[] = {{"Telkom Indonesia", 7713, "telkom.co.id"}, {"Biznet Networks", 17451, "biznetnetworks.com"}};
// Jakarta is south of the equator and east of the zero meridian, so only the latitude is negative.
constexpr CityDef idS0[] = {{"Jakarta", -6.2088, 106.8456, "10110", "Asia/Jakarta"}};
constexpr CityDef idS1[] = {{"Surabaya", -7.2575, 112.7521, "60111", "Asia/Jakarta"}};
constexpr StateDef idStates[] = {{"Jakarta", idS0}, {"East Java", idS1}};
constexpr IspDef inIsps[] = {{"Reliance Jio", 55836, "jio.com"}, {"Bharti Airtel", 24560, "airtel.in"}};
constexpr CityDef inS0[] = {{"Mumbai", 19.076, 72.8777, "400001", "Asia/Kolkata"}, {"Pune", 18.5204, 73.8567, "411001", "Asia/Kolkata"}};
constexpr CityDef inS1[] = {{"Bengaluru", 12.9716, 77.5946, "560001", "Asia/Kolkata"}};
constexpr CityDef inS2[] = {{"New Delhi", 28.6139, 77.209, "110001", "Asia/Kolkata"}};
constexpr StateDef inStates[] = {{"Maharashtra", inS0}, {"Karnataka", inS1}, {"Delhi", inS2}};
constexpr IspDef auIsps[] = {{"Telstra", 1221, "telstra.com"}, {"Optus", 4804, "optus.com.au"}};
constexpr CityDef auS0[] = {{"Sydney", -33.8688, 151.2093, "2000", "Australia/Sydney"}};
constexpr CityDef auS1[] = {{"Melbourne", -37.8136, 144.9631, "3000", "Australia/Melbourne"}};
// Brisbane needs its own zone because Queensland keeps no daylight saving time: its clocks match
// Sydney in winter and are one hour behind in summer.
constexpr CityDef auS2[] = {{"Brisbane", -27.4698, 153.0251, "4000", "Australia/Brisbane"}};
constexpr StateDef auStates[] = {{"New South Wales", auS0}, {"Victoria", auS1}, {"Queensland", auS2}};
constexpr IspDef nzIsps[] = {{"Spark New Zealand", 4771, "spark.co.nz"}, {"One NZ", 9500, "one.nz"}};
constexpr CityDef nzS0[] = {{"Auckland", -36.8485, 174.7633, "1010", "Pacific/Auckland"}};
constexpr CityDef nzS1[] = {{"Wellington", -41.2866, 174.7756, "6011", "Pacific/Auckland"}};
constexpr StateDef nzStates[] = {{"Auckland", nzS0}, {"Wellington", nzS1}};
constexpr IspDef zaIsps[] = {{"Telkom SA", 37457, "telkom.co.za"}, {"Vodacom", 29975, "vodacom.co.za"}};
constexpr CityDef zaS0[] = {{"Johannesburg", -26.2041, 28.0473, "2001", "Africa/Johannesburg"}};
constexpr CityDef zaS1[] = {{"Cape Town", -33.9249, 18.4241, "8001", "Africa/Johannesburg"}};
constexpr StateDef zaStates[] = {{"Gauteng", zaS0}, {"Western Cape", zaS1}};
constexpr IspDef aeIsps[] = {{"Emirates Telecommunications", 5384, "etisalat.ae"}, {"du", 15802, "du.ae"}};
constexpr CityDef aeS0[] = {{"Dubai", 25.2048, 55.2708, "00000", "Asia/Dubai"}};
constexpr CityDef aeS1[] = {{"Abu Dhabi", 24.4539, 54.3773, "00000", "Asia/Dubai"}};
// A further country needs its own ISP, city and state arrays above the table and a row in
// kCountries; without that row nothing can reach the arrays.
constexpr StateDef aeStates[] = {{"Dubai", aeS0}, {"Abu Dhabi", aeS1}};

// The first four columns are code, English, Simplified and Traditional name. They share one type,
// so swapped columns would still compile. The Traditional name is not a character-by-character
// conversion of the Simplified one: Italy is 意大利 and 義大利, Indonesia 印度尼西亚 and 印尼, so both are
// stored. Codes must stay unique, because findCountry returns the first match. Row order is
// visible through countryTable, so a consumer that picks by index can get another country after a
// reorder.
constexpr CountryDef kCountries[] = {
    {"US", "United States", "美国", "美國", usIsps, usStates},
    {"CA", "Canada", "加拿大", "加拿大", caIsps, caStates},
    {"MX", "Mexico", "墨西哥", "墨西哥", mxIsps, mxStates},
    {"BR", "Brazil", "巴西", "巴西", brIsps, brStates},
    {"AR", "Argentina", "阿根廷", "阿根廷", arIsps, arStates},
    {"CL", "Chile", "智利", "智利", clIsps, clStates},
    {"CO", "Colombia", "哥伦比亚", "哥倫比亞", coIsps, coStates},
    {"GB", "United Kingdom", "英国", "英國", gbIsps, gbStates},
    {"DE", "Germany", "德国", "德國", deIsps, deStates},
    {"FR", "France", "法国", "法國", frIsps, frStates},
    {"IT", "Italy", "意大利", "義大利", itIsps, itStates},
    {"ES", "Spain", "西班牙", "西班牙", esIsps, esStates},
    {"NL", "Netherlands", "荷兰", "荷蘭", nlIsps, nlStates},
    {"BE", "Belgium", "比利时", "比利時", beIsps, beStates},
    {"SE", "Sweden", "瑞典", "瑞典", seIsps, seStates},
    {"PL", "Poland", "波兰", "波蘭", plIsps, plStates},
    {"PT", "Portugal", "葡萄牙", "葡萄牙", ptIsps, ptStates},
    {"CH", "Switzerland", "瑞士", "瑞士", chIsps, chStates},
    {"TR", "Turkey", "土耳其", "土耳其", trIsps, trStates},
    {"UA", "Ukraine", "乌克兰", "烏克蘭", uaIsps, uaStates},
    {"JP", "Japan", "日本", "日本", jpIsps, jpStates},
    {"KR", "South Korea", "韩国", "韓國", krIsps, krStates},
    {"HK", "Hong Kong", "中国香港", "中國香港", hkIsps, hkStates},
    {"TW", "Taiwan", "中国台湾", "中國台灣", twIsps, twStates},
    {"SG", "Singapore", "新加坡", "新加坡", sgIsps, sgStates},
    {"MY", "Malaysia", "马来西亚", "馬來西亞", myIsps, myStates},
    {"TH", "Thailand", "泰国", "泰國", thIsps, thStates},
    {"VN", "Vietnam", "越南", "越南", vnIsps, vnStates},
    {"PH", "Philippines", "菲律宾", "菲律賓", phIsps, phStates},
    {"ID", "Indonesia", "印度尼西亚", "印尼", idIsps, idStates},
    {"IN", "India", "印度", "印度", inIsps, inStates},
    {"AU", "Australia", "澳大利亚", "澳洲", auIsps, auStates},
    {"NZ", "New Zealand", "新西兰", "紐西蘭", nzIsps, nzStates},
    {"ZA", "South Africa", "南非", "南非", zaIsps, zaStates},
    {"AE", "United Arab Emirates", "阿联酋", "阿聯酋", aeIsps, aeStates},
};

}  // namespace

// The span views the constant table itself, so nothing is copied, and pointers taken from it stay
// valid for the life of the program.
std::span<const CountryDef> countryTable() { return kCountries; }

// Trims and lowers the code, then compares it with the lowered code of each row in turn: "us" with
// spaces around it matches the US row. "UK" finds nothing, since the United Kingdom is listed as
// GB. An empty or unknown code gives null, so callers must test the result, as countryNameOf does
// before it falls back to the code.
const CountryDef* findCountry(std::string_view code) {
  const std::string want = lower(trimView(code));
  for (const auto& c : kCountries) {
    // The loop variable is a reference, so this is the address of the table row; a loop by value
    // would return a pointer to a dead local.
    if (lower(c.code) == want) return &c;
  }
  return nullptr;
}

}  // namespace ostrel::sim
