package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.Map;
import java.util.TreeMap;
import org.junit.jupiter.api.Test;

class DeclarationsTest {
    private static byte[] b(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }

    private static String s(byte[] b) {
        return new String(b, StandardCharsets.ISO_8859_1);
    }

    private static FieldDeclaration invoiceFields() {
        FieldDeclaration d = new FieldDeclaration();
        assertTrue(d.declareFieldCpp((short) 1, b("Vendor"), b("int"), b(""), b("COMPANY"), true));
        assertTrue(d.declareFieldCpp((short) 4, b("Total"), b("amount"), b("#.##"), b(""), false));
        assertTrue(d.declareFieldCpp((short) 2, b("Number"), b("integer"), b(""), b(""), true));
        return d;
    }

    @Test
    void fieldsReadBackAndADuplicateIdOrNameChangesNothing() {
        try (FieldDeclaration d = invoiceFields()) {
            assertFalse(d.declareFieldCpp((short) 4, b("Net"), b("amount"), b(""), b(""), true), "duplicate id");
            assertFalse(d.declareFieldCpp((short) 9, b("Total"), b("string"), b(""), b(""), true), "duplicate name");
            assertEquals("Total", s(d.getFieldNameCpp((short) 4)));
            assertEquals("amount", s(d.getFieldTypeCpp((short) 4)));
            assertEquals("#.##", s(d.getFieldFormatCpp((short) 4)));
            assertEquals("", s(d.getFieldConstantCpp((short) 4)));
            assertFalse(d.isFieldRequired((short) 4));
            assertTrue(d.isFieldRequired((short) 2));
            assertEquals("COMPANY", s(d.getFieldConstantCpp((short) 1)));
            assertEquals(1, d.getCompanyFieldId());
            assertEquals(4, d.getFieldIdCpp(b("Total")));
            assertEquals(-1, d.getFieldIdCpp(b("Net")));
            assertEquals(-1, d.getFieldIdCpp(b("Nothing")));
            assertEquals(0, d.getFieldNameCpp((short) 9).length, "an id not declared has an empty name");
            assertFalse(d.isFieldRequired((short) 9));
        }
    }

    @Test
    void namesCrossAsBytesWithNulsAsSpaces() {
        try (FieldDeclaration d = new FieldDeclaration()) {
            assertEquals(-1, d.getCompanyFieldId());
            assertTrue(d.declareFieldCpp((short) 3, new byte[] {'a', 0, 'b'}, b("string"), null, null, false));
            assertArrayEquals(b("a b"), d.getFieldNameCpp((short) 3));
            assertEquals(3, d.getFieldIdCpp(new byte[] {'a', 0, 'b'}));
            assertEquals(0, d.getFieldFormatCpp((short) 3).length, "a null text is empty");
        }
    }

    @Test
    void inverseDeclarationsMapEveryNameToItsId() {
        try (FieldDeclaration d = invoiceFields()) {
            HashMap<byte[], Integer> map = d.getInverseDeclarationsCpp();
            Map<String, Integer> byName = new TreeMap<>();
            for (Map.Entry<byte[], Integer> e : map.entrySet()) byName.put(s(e.getKey()), e.getValue());
            assertEquals(Map.of("Vendor", 1, "Total", 4, "Number", 2), byName);
            assertEquals(3, map.size(), "one new array per name");
        }
        try (FieldDeclaration empty = new FieldDeclaration()) {
            assertTrue(empty.getInverseDeclarationsCpp().isEmpty());
        }
    }

    @Test
    void validatorsKeepTheirFirstTextAndMapByIdEvenAfterARefusal() {
        try (ValidatorDeclaration v = new ValidatorDeclaration()) {
            assertTrue(v.declareValidatorCpp((short) 7, b("BNMS(4,5,6)")));
            assertTrue(v.declareValidator((short) 2, "RANGE(4,0,1000)"));
            assertFalse(v.declareValidatorCpp((short) 7, b("RANGE(5,0,1)")), "duplicate id");
            assertEquals("BNMS(4,5,6)", s(v.getValidatorCpp((short) 7)));
            assertEquals(0, v.getValidatorCpp((short) 3).length);
            HashMap<Integer, byte[]> map = v.getDeclarationsCpp();
            assertEquals(2, map.size());
            assertEquals("BNMS(4,5,6)", s(map.get(7)));
            assertEquals("RANGE(4,0,1000)", s(map.get(2)));
        }
    }

    @Test
    void versionIsTheLibrarysDottedVersion() {
        String v = Zandavor.Version();
        assertTrue(v.matches("\\d+\\.\\d+\\.\\d+"), v);
    }
}
