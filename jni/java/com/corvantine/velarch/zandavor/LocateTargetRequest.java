package com.corvantine.velarch.zandavor;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * One value to locate with {@link FieldExtractor#locateTargetsCpp}: its
 * bytes, its type name ("string", "amount", "int" or "integer", "date" as
 * YYYYMMDD, "phrase"), and the list that receives one int[] of word indices
 * per place where it was found.
 */
public class LocateTargetRequest {
    public byte[] fieldValue;
    public byte[] fieldType;
    public List<int[]> result = new ArrayList<>();

    public LocateTargetRequest() {}

    /**
     * A request with ISO-8859-1 texts and an empty result list; for UTF-8 set {@link #fieldValue}
     * from {@code getBytes(UTF_8)}.
     */
    public LocateTargetRequest(String value, String type) {
        fieldValue = value.getBytes(StandardCharsets.ISO_8859_1);
        fieldType = type.getBytes(StandardCharsets.ISO_8859_1);
    }
}
